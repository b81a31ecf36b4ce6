import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import app

// What both pages draw in: a full-width banner with the title, and below it a card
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
        height: Theme.bannerHeight
        // The style's own background with its tap feedback, but the ripple clipped to the banner
        // with a corner of one pixel: without one, the software renderer keeps a picture of a
        // circle as wide as the banner's diagonal (1.4 MB per page) for it.
        background: Rectangle {
            color: "transparent"

            Ripple {
                width: parent.width
                height: parent.height
                clip: visible
                clipRadius: 1
                pressed: banner.pressed
                anchor: banner
                active: banner.enabled && (banner.down || banner.visualFocus || banner.hovered)
                color: banner.Material.rippleColor
            }
        }
        contentItem: Label {
            text: frame.title
            color: Theme.onDark
            font.pixelSize: Theme.titleFontSize
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    Glow {
        anchors.fill: card
        radius: Theme.cardRadius
    }

    Rectangle {
        id: card

        objectName: "pageCard"
        anchors.top: banner.bottom
        anchors.topMargin: Theme.sectionSpacing
        anchors.horizontalCenter: parent.horizontalCenter
        width: Theme.cardWidth
        height: Theme.cardHeight
        radius: Theme.cardRadius
        color: Theme.card
        clip: true
    }
}
