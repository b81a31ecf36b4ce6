pragma Singleton
import QtQuick

// The colours of the whole interface: one seed colour for the controls, and the few surfaces
// around them.
QtObject {
    readonly property color seed: "#3d5afe"
    readonly property color background: "#1c1f26"
    readonly property color titleBar: "#15171c"
    readonly property color card: "#ffffff"
    readonly property color glow: "#8c9eff"
    readonly property color text: "#202124"
    readonly property color greyText: "#5f6368"
    readonly property color onDark: "#ffffff"
    readonly property color icon: "#3d5afe"
    readonly property color link: "#1a73e8"
    readonly property color failure: "#c5221f"
    readonly property color listEnabled: "#263043"
    readonly property color listDisabled: "#9aa0a6"
    readonly property color chosenSite: "#c8f0c8"
    readonly property color otherSite: "#e0e0e0"
    readonly property color closeHover: "#e81123"
    readonly property color closePressed: "#f1707a"
    readonly property color buttonHover: "#2c3038"
    readonly property color buttonPressed: "#3a3f49"
    // The PIN field's cells: one look for every cell, the character growing in and shrinking
    // away over the same time.
    readonly property int pinCellSize: 30
    readonly property int pinCellRadius: 6
    readonly property int pinCellBorder: 1
    readonly property color pinCellBorderColor: "#9aa0a6"
    readonly property int pinFontSize: 16
    readonly property int pinCellSpacing: 8
    readonly property int pinGlyphDuration: 180
    // Where the keyboard is: the seed colour on light surfaces, white on the dark ones.
    readonly property color focusMark: "#3d5afe"
    readonly property color focusMarkOnDark: "#ffffff"
}
