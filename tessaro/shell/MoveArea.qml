import QtQuick
import app

// Dragging here moves the window: the window manager's own move where it offers one, else the
// window follows the pointer itself.
MouseArea {
    id: area

    required property var window
    property point grabbedAt
    property bool following: false

    acceptedButtons: Qt.LeftButton
    onPressed: mouse => {
        following = !area.window.startSystemMove();
        grabbedAt = Qt.point(mouse.x, mouse.y);
    }
    onPositionChanged: mouse => {
        if (!following)
            return;
        area.window.x += mouse.x - grabbedAt.x;
        area.window.y += mouse.y - grabbedAt.y;
    }
    onReleased: following = false
}
