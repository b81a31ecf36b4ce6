import QtQuick

import app

// One cell: its box, and the character it holds or the cursor. A new character grows in with
// the ease-in curve; a removed one shrinks away the same way backwards. The cursor
// comes and goes without that.
Item {
    id: cell

    property string character: ""
    property bool showCursor: false
    property string shown: ""

    implicitWidth: Theme.pinCellSize
    implicitHeight: Theme.pinCellSize

    onCharacterChanged: {
        if (character !== "") {
            shrink.stop();
            shown = character;
            grow.restart();
        } else if (shown !== "") {
            grow.stop();
            shrink.restart();
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: Theme.pinCellRadius
        border.width: Theme.pinCellBorder
        border.color: Theme.pinCellBorderColor
    }

    Text {
        id: glyph

        objectName: "glyph"
        anchors.centerIn: parent
        text: cell.shown
        color: Theme.text
        font.pixelSize: Theme.pinFontSize
        font.weight: Font.DemiBold
    }

    PinFieldCursor {
        anchors.centerIn: parent
        visible: cell.showCursor
        color: Theme.text
        font.pixelSize: Theme.pinFontSize
    }

    NumberAnimation {
        id: grow

        target: glyph
        property: "scale"
        from: 0
        to: 1
        duration: Theme.pinGlyphDuration
        easing.type: Easing.InQuad
    }

    SequentialAnimation {
        id: shrink

        NumberAnimation {
            target: glyph
            property: "scale"
            to: 0
            duration: Theme.pinGlyphDuration
            easing.type: Easing.OutQuad
        }
        ScriptAction {
            script: cell.shown = ""
        }
    }
}
