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
