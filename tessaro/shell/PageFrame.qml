import QtQuick
import QtQuick.Controls
import app

// What both pages draw in: a full-width banner with the title, and below it a 350 × 500 card
// with rounded corners and a soft glow holding the page's content.
Item {
    id: frame

    property string title
    default property alias content: card.data

    ItemDelegate {
        id: banner

        objectName: "pageBanner"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        contentItem: Label {
            text: frame.title
            color: Theme.onDark
            font.pixelSize: 22
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    Glow {
        anchors.fill: card
        radius: 16
    }

    Rectangle {
        id: card

        objectName: "pageCard"
        anchors.top: banner.bottom
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: 350
        height: 500
        radius: 16
        color: Theme.card
        clip: true
    }
}
