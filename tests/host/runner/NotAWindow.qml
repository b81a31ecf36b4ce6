import QtQuick

// A root that the host program cannot show: it is no window.
Item {
    property var arguments: []
}
