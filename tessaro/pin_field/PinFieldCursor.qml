import QtQuick

// The cursor: a "|" that fades in over 450 ms, again and again while it is shown.
Text {
    id: cursor

    objectName: "pinCursor"
    text: "|"

    NumberAnimation on opacity {
        from: 0
        to: 1
        duration: 450
        loops: Animation.Infinite
        running: cursor.visible
    }
}
