import QtQuick
import QtQuick.Controls.impl
import app

// One title-bar button: its glyph in the set's icon colour, the set's background while the
// pointer is over it or presses it, none otherwise.
Rectangle {
    id: button

    required property url glyph
    required property var colors
    required property string label
    signal clicked

    implicitWidth: Theme.windowButtonWidth
    implicitHeight: Theme.titleBarHeight
    color: area.pressed ? colors.pressed : area.containsMouse ? colors.hover : "transparent"
    activeFocusOnTab: true
    border.width: activeFocus ? 1 : 0
    border.color: Theme.focusMarkOnDark
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: clicked()
    Keys.onSpacePressed: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    IconImage {
        anchors.centerIn: parent
        source: button.glyph
        sourceSize: Qt.size(Theme.windowGlyphSize, Theme.windowGlyphSize)
        color: button.colors.icon
    }

    MouseArea {
        id: area

        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
