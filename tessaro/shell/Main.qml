import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import app

// The application's root: a frameless window fixed at 600 × 700, centred on the screen, showing
// the home page in the light Material look grown from one seed colour.
ApplicationWindow {
    id: root

    // The host program's command-line arguments; nothing here reads them.
    property var arguments: []
    readonly property int fixedWidth: 600
    readonly property int fixedHeight: 700

    objectName: "mainWindow"
    title: "VORTANEᴴᵁᴮ!"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: fixedWidth
    height: fixedHeight
    minimumWidth: fixedWidth
    maximumWidth: fixedWidth
    minimumHeight: fixedHeight
    maximumHeight: fixedHeight
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2
    color: Theme.background

    // Size limits are only hints to a window manager; without one the size is held here.
    onWidthChanged: if (width !== fixedWidth) width = fixedWidth
    onHeightChanged: if (height !== fixedHeight) height = fixedHeight

    Material.theme: Material.Light
    Material.primary: Theme.seed
    Material.accent: Theme.seed

    VortaneHomePage {
        anchors.fill: parent
        window: root
        // The keyboard starts here: the arrow keys turn the pages before anything was chosen.
        focus: true
    }
}
