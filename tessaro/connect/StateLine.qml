import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

import app

// The service's state: its picture, in one colour at its natural size, and its label.
Row {
    spacing: Theme.rowSpacing
    // Read out when it changes: the state is what a person waits for.
    Accessible.role: Accessible.StatusBar
    Accessible.name: AppModel.stateText

    IconImage {
        objectName: "stateImage"
        Accessible.ignored: true
        anchors.verticalCenter: parent.verticalCenter
        source: AppModel.stateImage
        color: Theme.icon
    }
    Label {
        objectName: "stateText"
        Accessible.ignored: true
        anchors.verticalCenter: parent.verticalCenter
        text: AppModel.stateText
        color: Theme.text
        font.pixelSize: Theme.headingFontSize
    }
}
