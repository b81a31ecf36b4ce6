import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

import app

// The service's state: its picture, in one colour at its natural size, and its label.
Row {
    spacing: 8

    IconImage {
        objectName: "stateImage"
        anchors.verticalCenter: parent.verticalCenter
        // The model names its pictures by their place in the module.
        source: "qrc:/app/" + AppModel.stateImage
        color: Theme.icon
    }
    Label {
        objectName: "stateText"
        anchors.verticalCenter: parent.verticalCenter
        text: AppModel.stateText
        color: Theme.text
        font.pixelSize: 17
    }
}
