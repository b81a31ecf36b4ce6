import QtQuick

// The application's root: the window the host program shows.
Window {
    id: root

    // The host program's command-line arguments; nothing here reads them.
    property var arguments: []

    title: "VORTANEᴴᵁᴮ!"
    width: 600
    height: 700
    color: "#1c1f26"
}
