import QtQuick
import QtTest

import app

// The PIN field alone: its cells, cursor, completion and the caret pinned at the end.
Item {
    id: scene

    width: 400
    height: 200

    PinField {
        id: field

        anchors.centerIn: parent
    }

    SignalSpy {
        id: completions

        target: field
        signalName: "completed"
    }

    TestCase {
        name: "PinField"
        when: windowShown

        function input() {
            return findChild(field, "pinInput");
        }
        function cell(index) {
            return findChild(field, "pinCell" + index);
        }
        function cursorIn(index) {
            return findChild(cell(index), "pinCursor").visible;
        }
        function glyph(index) {
            return findChild(cell(index), "glyph").text;
        }
        function cursors() {
            let shown = [];
            for (let i = 0; i < 8; ++i) {
                if (cursorIn(i))
                    shown.push(i);
            }
            return shown;
        }
        function type(text) {
            for (const character of text)
                keyClick(character);
        }

        function init() {
            field.clear();
            completions.clear();
            field.takeFocus();
            tryVerify(() => input().activeFocus);
            // What the last test left shrinks away first.
            tryVerify(() => [0, 1, 2, 3, 4, 5, 6, 7].every(i => glyph(i) === ""), 1000);
        }

        function test_opensWithTheCursorInTheFirstCellAndSevenEmpty() {
            compare(cursors(), [0]);
            for (let i = 0; i < 8; ++i)
                compare(glyph(i), "");
        }

        function test_threeCharactersFillThreeCellsAndTheFourthTakesTheCursor() {
            type("123");
            tryCompare(findChild(cell(2), "glyph"), "scale", 1);
            compare([glyph(0), glyph(1), glyph(2), glyph(3)], ["1", "2", "3", ""]);
            compare(cursors(), [3]);
        }

        function test_theEighthCharacterCompletesOnceAndLetsGoOfTheFocus() {
            type("1234567");
            compare(completions.count, 0);
            type("8");
            compare(completions.count, 1);
            compare(completions.signalArguments[0][0], "12345678");
            verify(!input().activeFocus);
            compare(cursors(), []);
            type("9");
            compare(field.text, "12345678");
            compare(completions.count, 1);
        }

        function test_deletingAndTypingTheLastAgainCompletesAgain() {
            type("12345678");
            field.takeFocus();
            keyClick(Qt.Key_Backspace);
            type("8");
            compare(completions.count, 2);
        }

        function test_pastingTenCharactersKeepsTheFirstEightAndCompletes() {
            testHub.setClipboard("0123456789");
            keySequence(StandardKey.Paste);
            compare(field.text, "01234567");
            compare(completions.count, 1);
            compare(completions.signalArguments[0][0], "01234567");
        }

        function test_noCharacterIsFilteredOnlyTheLength() {
            type("ab c?");
            compare(field.text, "ab c?");
        }

        function test_aClickOnAnEarlierCellKeepsTheCaretAfterTheLast() {
            type("12345");
            mouseClick(cell(2));
            compare(input().cursorPosition, 5);
            type("6");
            compare(field.text, "123456");
        }

        function test_backspaceRemovesTheLastAndItsCellEmptiesWithTheTransition() {
            type("123");
            keyClick(Qt.Key_Backspace);
            compare(field.text, "12");
            compare(glyph(2), "3", "the old character shrinks away first");
            tryCompare(findChild(cell(2), "glyph"), "text", "", 1000);
            compare(cursors(), [2]);
        }

        function test_withoutFocusNoCellIsFocusedAndNoCursorShows() {
            type("12");
            input().focus = false;
            compare(cursors(), []);
        }

        function test_enterWithFewerCharactersCompletesNothing() {
            type("123");
            keyClick(Qt.Key_Return);
            compare(completions.count, 0);
            compare(field.text, "123");
        }
    }
}
