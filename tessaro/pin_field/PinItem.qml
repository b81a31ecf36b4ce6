import QtQuick

// One cell: its box, and the character it holds or the cursor. A new character grows in over
// 180 ms with the ease-in curve; a removed one shrinks away the same way backwards. The cursor
// comes and goes without that.
Item {
    id: cell

    property var theme
    property string character: ""
    property bool showCursor: false
    property string shown: ""

    implicitWidth: theme.width
    implicitHeight: theme.height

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
        color: cell.theme.color
        radius: cell.theme.radius
        border.width: cell.theme.borderWidth
        border.color: cell.theme.borderColor
    }

    Text {
        id: glyph

        objectName: "glyph"
        anchors.centerIn: parent
        text: cell.shown
        color: cell.theme.textColor
        font.pixelSize: cell.theme.fontSize
        font.weight: cell.theme.fontWeight
    }

    PinFieldCursor {
        anchors.centerIn: parent
        visible: cell.showCursor
        color: cell.theme.textColor
        font.pixelSize: cell.theme.fontSize
    }

    NumberAnimation {
        id: grow

        target: glyph
        property: "scale"
        from: 0
        to: 1
        duration: 180
        easing.type: Easing.InQuad
    }

    SequentialAnimation {
        id: shrink

        NumberAnimation {
            target: glyph
            property: "scale"
            to: 0
            duration: 180
            easing.type: Easing.OutQuad
        }
        ScriptAction {
            script: cell.shown = ""
        }
    }
}
