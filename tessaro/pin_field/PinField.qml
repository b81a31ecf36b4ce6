import QtQuick

import app

// The PIN entry field: a hidden single-line input that owns the text and the keyboard focus,
// drawn as a row of cells. The caret stays after the last character; no character is filtered,
// only the length is limited. Reaching the full length reports completion once and lets go of
// the focus.
FocusScope {
    id: field

    property int length: 8
    property alias text: input.text
    property string lastSeen: ""
    readonly property bool inputFocused: input.activeFocus

    signal completed(string pin)

    implicitWidth: cells.implicitWidth
    implicitHeight: cells.implicitHeight

    function clear() {
        input.text = "";
        lastSeen = "";
    }
    function takeFocus() {
        input.forceActiveFocus();
    }

    TextInput {
        id: input

        objectName: "pinInput"
        Accessible.ignored: true
        width: 1
        height: 1
        opacity: 0
        focus: true
        maximumLength: field.length
        selectByMouse: false
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        // Characters come and go only at the end.
        onCursorPositionChanged: if (cursorPosition !== length) cursorPosition = length
        onSelectedTextChanged: if (selectedText !== "") deselect()
        onTextChanged: {
            if (text === field.lastSeen)
                return;
            field.lastSeen = text;
            if (text.length !== field.length)
                return;
            field.completed(text);
            input.focus = false;
        }
    }

    Row {
        id: cells

        spacing: Theme.pinCellSpacing
        Accessible.ignored: true

        Repeater {
            model: field.length

            PinItem {
                required property int index

                objectName: "pinCell" + index
                character: index < input.length ? input.text.charAt(index) : ""
                showCursor: input.activeFocus && index === input.length
            }
        }
    }

    // A press anywhere asks for the keyboard; the caret still goes after the last character.
    MouseArea {
        anchors.fill: cells
        cursorShape: Qt.IBeamCursor
        onClicked: input.forceActiveFocus()
    }
}
