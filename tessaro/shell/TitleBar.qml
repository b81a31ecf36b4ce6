import QtQuick
import app

// The window's own title bar: a move area over the free width, then the window buttons.
Rectangle {
    id: bar

    required property var window
    required property var buttonColors
    required property var closeButtonColors

    implicitHeight: Theme.titleBarHeight
    color: Theme.titleBar

    MoveArea {
        objectName: "moveArea"
        anchors.left: parent.left
        anchors.right: buttons.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        window: bar.window
    }

    WindowButtons {
        id: buttons

        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        window: bar.window
        buttonColors: bar.buttonColors
        closeButtonColors: bar.closeButtonColors
    }
}
