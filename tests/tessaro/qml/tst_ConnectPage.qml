import QtQuick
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
            tryCompare(testHub, "calls", ["startup 3 .use1 12345678 false"]);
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

        function test_landingShowsOffAndTheSwitchOpensTheDialogAgain() {
            report(5);
            compare(item("connectSwitch").checked, false);
            verify(item("connectSwitch").enabled);
            compare(item("stateText").text, "landing");
            openDialog();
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
