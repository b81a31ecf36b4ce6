import QtQuick
import QtQuick.Controls

import app

// The sites of the catalogue in a rounded, glowing box: dark while a site may be chosen, grey
// while the service runs. The chosen site's button is green, the others grey.
Item {
    id: list

    Glow {
        anchors.fill: box
        radius: Theme.listRadius
        spread: Theme.listGlowSpread
    }

    Rectangle {
        id: box

        objectName: "siteList"
        anchors.fill: parent
        radius: Theme.listRadius
        color: AppModel.siteEnable ? Theme.listEnabled : Theme.listDisabled

        ScrollView {
            anchors.fill: parent
            anchors.margins: Theme.listMargin
            clip: true

            Column {
                width: box.width - 2 * Theme.listMargin
                spacing: Theme.siteSpacing

                Repeater {
                    id: sites

                    model: AppModel.sites

                    SiteButton {
                        required property var modelData
                        required property int index

                        width: parent.width
                        siteId: modelData.id
                        text: modelData.name
                        // The arrow keys walk the list, as in any list of choices.
                        KeyNavigation.up: index > 0 ? sites.itemAt(index - 1) : null
                        KeyNavigation.down: index + 1 < sites.count ? sites.itemAt(index + 1) : null
                    }
                }
            }
        }
    }
}
