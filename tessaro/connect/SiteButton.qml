import QtQuick
import QtQuick.Controls

import app

// One site of the list: green when chosen, grey otherwise, in every state of the button;
// enabled only while the service is stopped.
Button {
    id: button

    required property string siteId
    readonly property bool chosen: AppModel.siteId === siteId

    objectName: "site-" + siteId
    enabled: AppModel.siteEnable
    flat: true
    topInset: 0
    bottomInset: 0
    implicitHeight: Theme.siteHeight
    onClicked: AppModel.siteId = siteId
    Accessible.name: "Site: " + text
    Accessible.checkable: true
    Accessible.checked: chosen
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: Theme.siteRadius
        color: button.chosen ? Theme.chosenSite : Theme.otherSite
        // The keyboard's place, drawn only when the keyboard put it there.
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.focusMark
    }
    contentItem: Label {
        text: button.text
        color: Theme.text
        opacity: button.enabled ? 1 : 0.6
        font.pixelSize: Theme.siteFontSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
