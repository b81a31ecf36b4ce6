import QtQuick
import QtQuick.Controls.impl
import app

// One title-bar button: its glyph in the set's icon colour, the set's background while the
// pointer is over it or presses it, none otherwise.
Rectangle {
    id: button

    required property url glyph
    required property var colors
    signal clicked

    implicitWidth: 46
    implicitHeight: 32
    color: area.pressed ? colors.pressed : area.containsMouse ? colors.hover : "transparent"

    IconImage {
        anchors.centerIn: parent
        source: button.glyph
        sourceSize: Qt.size(16, 16)
        color: button.colors.icon
    }

    MouseArea {
        id: area

        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
