import QtQuick
import QtQuick.Controls
import app

// A picture button that opens one of the maker's pages; every picture in the same colour.
RoundButton {
    property url picture
    required property string label

    implicitWidth: Theme.linkButtonSize
    implicitHeight: Theme.linkButtonSize
    flat: true
    display: AbstractButton.IconOnly
    icon.source: picture
    icon.width: Theme.linkIconSize
    icon.height: Theme.linkIconSize
    icon.color: Theme.icon
    Accessible.name: label
    Accessible.onPressAction: clicked()
}
