import QtQuick
import QtQuick.Controls
import app

// A white arrow of the home page's bottom row.
ToolButton {
    property url source
    required property string label

    implicitWidth: Theme.arrowButtonSize
    implicitHeight: Theme.arrowButtonSize
    display: AbstractButton.IconOnly
    icon.source: source
    icon.color: Theme.onDark
    Accessible.name: label
    Accessible.onPressAction: clicked()
}
