import QtQuick
import QtQuick.Controls
import app

// A white arrow of the home page's bottom row.
ToolButton {
    property url source

    implicitWidth: 40
    implicitHeight: 40
    display: AbstractButton.IconOnly
    icon.source: source
    icon.color: Theme.onDark
}
