import QtQuick
import app

// The title bar's buttons: minimize, then close.
Row {
    id: buttons

    required property var window
    required property var buttonColors
    required property var closeButtonColors

    WindowButton {
        objectName: "minimizeButton"
        label: "Minimize window"
        glyph: "qrc:/app/assets/icons/window.minimize.svg"
        colors: buttons.buttonColors
        onClicked: buttons.window.showMinimized()
    }
    WindowButton {
        objectName: "closeButton"
        label: "Close window"
        glyph: "qrc:/app/assets/icons/window.close.svg"
        colors: buttons.closeButtonColors
        onClicked: buttons.window.close()
    }
}
