import QtQuick
import QtTest

import app

// The PIN dialog alone, opened for the first time (once opened and dismissed, a dialog keeps
// its focus: the fault below hides in later openings).
Item {
    width: 400
    height: 300

    PinDialog {
        id: dialog
    }

    SignalSpy {
        id: entered

        target: dialog
        signalName: "pinEntered"
    }

    TestCase {
        name: "PinDialog"
        when: windowShown

        // A person who types at once: the keys that come while the dialog still grows in are
        // the PIN's, not lost.
        function test_keysTypedWhileItOpensAreThePins() {
            dialog.openEmpty();
            verify(dialog.visible && !dialog.opened);
            for (const character of "12345678")
                keyClick(character);
            tryCompare(entered, "count", 1);
            compare(entered.signalArguments[0][0], "12345678");
        }
    }
}
