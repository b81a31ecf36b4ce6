import QtQuick
import QtTest

import app

// The about page: its text, version and the three links, each opening its own address.
Item {
    width: 600
    height: 700

    VortaneAboutPage {
        id: page

        anchors.fill: parent
    }

    TestCase {
        name: "AboutPage"
        when: windowShown

        function item(name) {
            return findChild(page, name);
        }

        function test_theTextShowsTheWebSiteAddressAsItsLink() {
            const text = item("aboutText").text;
            verify(text.startsWith("籍由独特的 VORTANEᵃⁿʸ 技术"));
            verify(text.indexOf(">" + AboutLinks.webSite + "</a>") > 0);
            verify(text.endsWith(" 以了解更多信息。<br>"));
            compare(item("versionText").text, "Version: 1.2.1");
            verify(item("versionText").y > item("xButton").parent.y, "below the buttons");
        }

        function test_eachPictureButtonOpensItsOwnAddress() {
            const before = testHub.openedUrls.length;
            mouseClick(item("xButton"));
            mouseClick(item("discordButton"));
            tryCompare(testHub.openedUrls, "length", before + 2);
            compare(testHub.openedUrls.slice(before), [AboutLinks.xProfile, AboutLinks.discordInvite]);
        }

        function test_theKeyboardOpensTheTextsLink() {
            const before = testHub.openedUrls.length;
            item("aboutText").forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Return);
            tryCompare(testHub.openedUrls, "length", before + 1);
            compare(testHub.openedUrls[before], AboutLinks.webSite);
        }

        function test_aProblemReportIsSavedAndTheNoteSaysWhere() {
            testHub.report(0);
            tryCompare(AppModel, "state", 0);
            testHub.report(6 + 1 * 256);
            tryCompare(AppModel, "state", 6);
            const button = item("saveProblemReport");
            compare(button.text, "Save a problem report…");
            compare(button.Accessible.name, "Save a problem report…");
            verify(!item("problemReportNote").visible);
            // At the page's end, where a person scrolls to find it.
            const scroll = item("aboutScroll");
            mouseWheel(scroll, scroll.width / 2, scroll.height / 2, 0, -2400);
            tryVerify(() => button.mapToItem(scroll, 0, button.height).y <= scroll.height);
            mouseClick(button);
            const note = item("problemReportNote");
            verify(note.visible);
            verify(note.text.startsWith("Saved as " + testHub.reportFolder()), note.text);
            compare(note.Accessible.name, note.text);
            // In view, not below the card's end.
            tryVerify(() => {
                const where = note.mapToItem(scroll, 0, 0);
                return note.y > button.y && where.y >= 0 && where.y + note.height <= scroll.height;
            }, 2000, "note at " + note.mapToItem(scroll, 0, 0).y + "+" + note.height + " of " + scroll.height);
            const report = testHub.savedReport(0);
            verify(report.startsWith("Vortane problem report"), report.substring(0, 80));
            verify(/ 0 discovering, error 0\n.* 6 stoped, error 1\n/.test(report), report);
            // Another at once: a file of its own, never the first one overwritten.
            mouseClick(button);
            tryVerify(() => testHub.savedReport(1) !== "");
            compare(testHub.savedReport(2), "");
            verify(testHub.savedReport(0) === report || testHub.savedReport(1) === report);
        }

        function test_theTextLinkOpensOnAClick() {
            const text = item("aboutText");
            // Find the link's place by looking for where the text reports it.
            let found = null;
            for (let y = 0; y < text.height && !found; y += 4) {
                for (let x = 0; x < text.width && !found; x += 8) {
                    if (text.linkAt(x, y) !== "")
                        found = Qt.point(x, y);
                }
            }
            verify(found !== null);
            const before = testHub.openedUrls.length;
            mouseClick(text, found.x, found.y);
            tryCompare(testHub.openedUrls, "length", before + 1);
            compare(testHub.openedUrls[before], AboutLinks.webSite);
        }
    }
}
