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
    // Sizes, spacings, type and motion of the whole interface.
    readonly property int titleFontSize: 22
    readonly property int headingFontSize: 17
    readonly property int siteFontSize: 15
    readonly property int bodyFontSize: 14
    readonly property int failureFontSize: 13
    readonly property int pageMargin: 16
    readonly property int sectionSpacing: 12
    readonly property int rowSpacing: 8
    readonly property int siteSpacing: 6
    readonly property int listMargin: 10
    readonly property int logoSpacing: 24
    readonly property int dialogPadding: 24
    readonly property int bannerHeight: 56
    readonly property int cardWidth: 350
    readonly property int cardHeight: 500
    readonly property int cardRadius: 16
    readonly property int cardGlowSpread: 10
    readonly property int listRadius: 12
    readonly property int listGlowSpread: 6
    readonly property int siteHeight: 44
    readonly property int siteRadius: 10
    readonly property int headerIconSize: 28
    readonly property int titleBarHeight: 32
    readonly property int windowButtonWidth: 46
    readonly property int windowGlyphSize: 16
    readonly property int arrowButtonSize: 40
    readonly property int dotSize: 10
    readonly property int linkButtonSize: 48
    readonly property int linkIconSize: 26
    readonly property int pageSlideDuration: 400
    readonly property int caretFadeDuration: 450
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
