import QtQuick
import QtQuick.Controls
import QtTest

import app

// The connect page with the real models: the switch, the PIN dialog, the sites and the state
// line in the states the service reports.
Item {
    width: 600
    height: 700

    VortaneConnectPage {
        id: page

        anchors.fill: parent
    }

    TestCase {
        name: "ConnectPage"
        when: windowShown

        function item(name) {
            return findChild(page, name);
        }
        function dialog() {
            return item("pinDialog");
        }
        function pinField() {
            return findChild(dialog().contentItem, "pinField");
        }
        function report(value) {
            testHub.report(value);
            tryCompare(AppModel, "state", value & 0xff);
        }
        function type(text) {
            for (const character of text)
                keyClick(character);
        }
        function openDialog() {
            mouseClick(item("connectSwitch"));
            tryCompare(dialog(), "opened", true);
        }

        function init() {
            report(6);
            if (dialog().visible) {
                dialog().close();
                tryCompare(dialog(), "visible", false);
            }
            testHub.clearCalls();
        }

        function test_landed() {
            compare(item("connectSwitch").checked, false);
            compare(item("stateText").text, "landed");
            compare(item("siteList").color, Theme.listEnabled);
            for (const site of AppModel.sites)
                verify(item("site-" + site.id).enabled);
            verify(item("protectionCheck").checked);
            verify(!item("protectionCheck").enabled);
        }

        function test_theSwitchOpensAnEmptyDialogAndStaysOff() {
            openDialog();
            compare(pinField().text, "");
            compare(item("connectSwitch").checked, false);
        }

        function test_sevenCharactersKeepItOpenTheEighthSendsStartup() {
            openDialog();
            type("1234567");
            verify(dialog().opened);
            compare(testHub.calls, []);
            type("8");
            tryCompare(dialog(), "visible", false);
            tryCompare(testHub, "calls", ["startup 3 .use1 12345678 false false"]);
        }

        function test_dismissingSendsNothingAndTheNextOpeningIsEmpty() {
            openDialog();
            type("123");
            keyClick(Qt.Key_Escape);
            tryCompare(dialog(), "visible", false);
            wait(50);
            compare(testHub.calls, []);
            openDialog();
            compare(pinField().text, "");
        }

        function test_airborne() {
            report(4);
            compare(item("connectSwitch").checked, true);
            compare(item("stateText").text, "airborne");
            compare(item("siteList").color, Theme.listDisabled);
            for (const site of AppModel.sites)
                verify(!item("site-" + site.id).enabled);
            mouseClick(item("connectSwitch"));
            tryCompare(testHub, "calls", ["shutdown"]);
            compare(item("connectSwitch").checked, true, "on until the service says otherwise");
        }

        // A calm line under the state, with the same words for a screen reader; none when the
        // protected exchange set the tunnel up.
        function test_theOlderSignInIsToldWhileAirborne() {
            report(4);
            const note = item("exchangeNote");
            tryCompare(note, "visible", true);
            compare(note.text, "This peer uses the older sign-in: someone who records the start of the connection could read it.");
            compare(note.Accessible.name, note.text);
            compare(item("failureText").visible, false);
            report(4 + 14 * 256);
            tryCompare(note, "visible", false);
            compare(note.text, "");
            compare(item("stateText").text, "airborne");
        }

        // Off unless the user says so; the choice goes with the next startup, and a change while
        // connected is told to wait for the next connection.
        function test_sharingTheLocalNetwork() {
            const check = item("shareLocalNetwork");
            const note = item("sharingNote");
            compare(check.checked, false);
            compare(check.Accessible.name, "Share the local network");
            compare(check.Accessible.description, "Printers, TVs and other devices on this network stay reachable while the tunnel is up.");
            mouseClick(check);
            tryCompare(AppModel, "shareLocalNetwork", true);
            compare(check.checked, true);
            openDialog();
            type("12345678");
            tryCompare(testHub, "calls", ["startup 3 .use1 12345678 false true"]);
            report(4);
            compare(note.visible, false);
            mouseClick(check);
            tryCompare(note, "visible", true);
            compare(note.text, "The change takes effect at the next connection.");
            compare(note.Accessible.name, note.text);
            report(6);
            tryCompare(note, "visible", false);
            compare(check.checked, false);
        }

        function test_landingShowsOffAndTheSwitchOpensTheDialogAgain() {
            report(5);
            compare(item("connectSwitch").checked, false);
            verify(item("connectSwitch").enabled);
            compare(item("stateText").text, "landing");
            openDialog();
        }

        function test_aFailureSaysWhyUnderTheStateLine_data() {
            return [
                {"tag": "a normal landing", "value": 6, "line": ""},
                {"tag": "1: no answer to the PIN", "value": 6 + 1 * 256,
                 "line": "The peer did not accept the PIN or did not answer. Check the PIN."},
                {"tag": "2: refused", "value": 6 + 2 * 256,
                 "line": "The gateway refused the connection. Is this computer's clock set right?"},
                {"tag": "3: adapter", "value": 6 + 3 * 256,
                 "line": "The virtual network adapter could not be set up on this computer."},
                {"tag": "4: data path", "value": 6 + 4 * 256, "line": "No data could reach the peer."},
                {"tag": "5: leak protection", "value": 6 + 5 * 256,
                 "line": "The tunnel was not started: leak protection could not be set up on this computer."},
                {"tag": "6: the service did not start", "value": 6 + 6 * 256,
                 "line": "The tunnel service could not be started on this computer."},
                {"tag": "7: the connection was lost", "value": 6 + 7 * 256,
                 "line": "The connection to the peer was lost."},
                {"tag": "10: no driver", "value": 6 + 10 * 256,
                 "line": "The tunnel's network driver (wintun.dll) was not found beside the program."},
                {"tag": "13: the protected sign-in is gone", "value": 6 + 13 * 256,
                 "line": "The peer no longer offers the protected sign-in it used before, so the tunnel was not started. Someone on this network may be interfering."}
            ];
        }

        function test_aFailureSaysWhyUnderTheStateLine(data) {
            report(0);
            testHub.report(data.value);
            tryCompare(AppModel, "state", 6);
            tryCompare(item("failureText"), "text", data.line);
            compare(item("failureText").visible, data.line !== "");
            compare(item("stateText").text, "landed", "the state line stays as it is");
        }

        function test_aLostTunnelIsShownAsReconnectingUntilItIsBack() {
            report(4);
            for (const value of [0 + 7 * 256, 1 + 7 * 256, 3 + 7 * 256]) {
                testHub.report(value);
                tryCompare(item("stateText"), "text", "reconnecting");
                verify(item("connectSwitch").checked, "the switch stays on");
                verify(item("failureText").visible);
                verify(/^The connection to the peer was lost at \d\d:\d\d:\d\d\. Trying again\.$/
                       .test(item("failureText").text), item("failureText").text);
                verify(item("stateImage").source.toString().endsWith("arrow.triangle.2.circlepath.svg"));
            }
            report(4);
            tryCompare(item("stateText"), "text", "airborne");
            compare(item("failureText").text, "");
            report(0);
            compare(item("stateText").text, "discovering", "a first connection is no reconnect");
        }

        function test_anUnknownErrorReachesNoScreen() {
            report(0);
            testHub.report(6 + 99 * 256);
            wait(100);
            compare(item("stateText").text, "discovering", "no screen heard of it");
            compare(item("failureText").text, "");
            testHub.report(6);
            tryCompare(item("stateText"), "text", "landed");
        }

        function test_theFailureLineGoesAtTheNextStartup() {
            testHub.report(6 + 1 * 256);
            tryCompare(item("failureText"), "visible", true);
            openDialog();
            verify(item("failureText").visible, "still there while the PIN is typed");
            type("12345678");
            tryCompare(item("failureText"), "visible", false);
            report(0);
            compare(item("failureText").text, "");
        }

        function test_theProtectionBoxSaysWhatItStandsFor() {
            const box = item("protectionCheck");
            mouseMove(box, box.width / 2, box.height / 2);
            tryCompare(box.ToolTip, "visible", true);
            verify(box.ToolTip.text.indexOf("Leak protection") === 0);
        }

        // The keyboard alone: Space on the switch asks for the PIN, digits and Backspace edit
        // it, the eighth digit starts; Escape closes the dialog and leaves the switch off.
        function test_theKeyboardAloneConnects() {
            const connectSwitch = item("connectSwitch");
            connectSwitch.forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Space);
            tryCompare(dialog(), "opened", true);
            compare(connectSwitch.checked, false);
            type("129");
            keyClick(Qt.Key_Backspace);
            compare(pinField().text, "12");
            keyClick(Qt.Key_Escape);
            tryCompare(dialog(), "visible", false);
            compare(connectSwitch.checked, false);
            compare(testHub.calls, []);

            connectSwitch.forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Space);
            tryCompare(dialog(), "opened", true);
            type("87654321");
            tryCompare(testHub, "calls", ["startup 3 .use1 87654321 false false"]);
        }

        // What a screen reader is told: names a person would say, the PIN's progress but never
        // its digits.
        function test_everyControlHasANameAndThePinIsHidden() {
            compare(item("connectSwitch").Accessible.name, "Connect");
            compare(item("protectionCheck").Accessible.name, "Leak protection");
            compare(item("site-.eu01").Accessible.name, "Site: Paris, Europe");
            report(4);
            compare(findChild(page, "stateText").parent.Accessible.name, "airborne");
            report(6);
            openDialog();
            type("123");
            compare(dialog().contentItem.Accessible.name, "Enter the 8-character PIN, 3 of 8 typed");
            verify(findChild(pinField(), "pinInput").Accessible.ignored);
            verify(findChild(pinField(), "pinCell0").parent.Accessible.ignored);
        }

        function test_theArrowKeysWalkTheSitesAndEnterChooses() {
            item("site-.use1").forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Down);
            verify(item("site-.usw1").activeFocus);
            keyClick(Qt.Key_Down);
            verify(item("site-.eu01").activeFocus);
            verify(item("site-.eu01").visualFocus, "the focus mark shows");
            keyClick(Qt.Key_Up);
            verify(item("site-.usw1").activeFocus);
            keyClick(Qt.Key_Return);
            compare(AppModel.siteId, ".usw1");
            keyClick(Qt.Key_Space);
            compare(AppModel.siteId, ".usw1");
            mouseClick(item("site-.use1"));
        }

        function test_pressingASiteMovesTheHighlightAndTheNameAndStoresIt() {
            mouseClick(item("site-.eu01"));
            compare(AppModel.siteId, ".eu01");
            compare(item("siteName").text, "Paris, Europe");
            verify(item("site-.eu01").chosen);
            verify(!item("site-.use1").chosen);
            compare(testHub.storedSite(), ".eu01");
            mouseClick(item("site-.use1"));
            compare(AppModel.siteId, ".use1");
        }
    }
}
