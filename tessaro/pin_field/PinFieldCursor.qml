import QtQuick

import app

// The cursor: a "|" that fades in, again and again while it is shown.
Text {
    id: cursor

    objectName: "pinCursor"
    text: "|"

    NumberAnimation on opacity {
        from: 0
        to: 1
        duration: Theme.caretFadeDuration
        loops: Animation.Infinite
        running: cursor.visible
    }
}
