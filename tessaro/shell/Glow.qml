import QtQuick
import app

// A soft glow around a rounded box, drawn without shaders: rings of falling opacity.
Item {
    id: glow

    property real radius: Theme.listRadius
    property color color: Theme.glow
    property int spread: Theme.cardGlowSpread

    Repeater {
        model: glow.spread

        Rectangle {
            required property int index

            anchors.fill: parent
            anchors.margins: -(index + 1)
            radius: glow.radius + index + 1
            color: "transparent"
            border.width: 1
            border.color: glow.color
            opacity: 0.5 * Math.pow(1 - index / glow.spread, 2)
        }
    }
}
