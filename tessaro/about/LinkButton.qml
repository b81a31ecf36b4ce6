import QtQuick
import QtQuick.Controls
import app

// A picture button that opens one of the maker's pages; every picture in the same colour.
RoundButton {
    property url picture
    required property string label

    implicitWidth: 48
    implicitHeight: 48
    flat: true
    display: AbstractButton.IconOnly
    icon.source: picture
    icon.width: 26
    icon.height: 26
    icon.color: Theme.icon
    Accessible.name: label
    Accessible.onPressAction: clicked()
}
