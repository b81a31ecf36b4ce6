import QtQuick
import QtTest

import app

// The home page: it opens on the connect page, the arrows move one page with their animation and
// stop at the ends, and dragging with the mouse moves the indicator.
Item {
    id: scene

    width: 600
    height: 700

    // What the title bar asks of its window.
    QtObject {
        id: fakeWindow

        property int minimized: 0
        property int closed: 0
        function startSystemMove() {
            return false;
        }
        function showMinimized() {
            ++minimized;
        }
        function close() {
            ++closed;
        }
    }

    VortaneHomePage {
        id: home

        anchors.fill: parent
        window: fakeWindow
    }

    TestCase {
        name: "HomePage"
        when: windowShown

        function item(name) {
            return findChild(home, name);
        }
        // The page whose middle is in the view's middle.
        function shownPage() {
            const pager = item("pager");
            return pager.indexAt(pager.contentX + pager.width / 2, pager.height / 2);
        }
        function settle() {
            tryVerify(() => !item("pager").moving && !item("pager").flicking, 2000);
            wait(450);
        }

        function init() {
            home.goTo(1);
            settle();
        }

        function test_opensOnTheConnectPageWithTheSecondDot() {
            compare(item("pageIndicator").currentIndex, 1);
            compare(shownPage(), 1);
        }

        function test_theArrowsMoveAPageAndStopAtTheEnds() {
            mouseClick(item("rightArrow"));
            settle();
            compare(shownPage(), 1, "right of the last page there is nothing");
            mouseClick(item("leftArrow"));
            compare(item("pageIndicator").currentIndex, 0);
            wait(200);
            verify(shownPage() !== 0 || item("pager").contentX !== item("pager").itemAtIndex(0).x,
                   "the move takes its time");
            settle();
            compare(shownPage(), 0);
            mouseClick(item("leftArrow"));
            settle();
            compare(shownPage(), 0, "left of the first page there is nothing");
            compare(item("pageIndicator").currentIndex, 0);
            mouseClick(item("rightArrow"));
            settle();
            compare(shownPage(), 1);
        }

        function test_draggingWithTheMouseMovesTheIndicator() {
            const pager = item("pager");
            mouseDrag(pager, 100, pager.height / 2, 450, 0, Qt.LeftButton, Qt.NoModifier, 20);
            settle();
            compare(shownPage(), 0);
            compare(item("pageIndicator").currentIndex, 0);
        }

        // Where Tab goes from the start, one name per press.
        function tabWalk(key, modifiers, count) {
            const names = [];
            for (let i = 0; i < count; ++i) {
                keyClick(key, modifiers);
                names.push(scene.Window.activeFocusItem ? scene.Window.activeFocusItem.objectName : "");
            }
            return names;
        }

        function test_tabWalksTheShownPageInReadingOrder() {
            home.forceActiveFocus();
            const sites = AppModel.sites.map(site => "site-" + site.id);
            const order = ["minimizeButton", "closeButton", "connectSwitch"].concat(sites)
                          .concat(["shareLocalNetwork", "leftArrow", "rightArrow"]);
            compare(tabWalk(Qt.Key_Tab, Qt.NoModifier, order.length + 1),
                    order.concat(["minimizeButton"]));
            compare(tabWalk(Qt.Key_Tab, Qt.ShiftModifier, 3),
                    ["rightArrow", "leftArrow", "shareLocalNetwork"]);
        }

        function test_leftAndRightTurnThePagesAndTabFollows() {
            item("connectSwitch").forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Left);
            compare(item("pageIndicator").currentIndex, 0);
            settle();
            compare(shownPage(), 0);
            home.forceActiveFocus();
            compare(tabWalk(Qt.Key_Tab, Qt.NoModifier, 7), ["minimizeButton", "closeButton",
                    "aboutText", "xButton", "discordButton", "saveProblemReport", "leftArrow"]);
            keyClick(Qt.Key_Right);
            settle();
            compare(shownPage(), 1);
        }

        function test_spaceAndEnterPressTheFocusedButton() {
            const closed = fakeWindow.closed;
            const minimized = fakeWindow.minimized;
            item("closeButton").forceActiveFocus(Qt.TabFocusReason);
            verify(item("closeButton").border.width > 0, "the focus mark shows");
            keyClick(Qt.Key_Space);
            compare(fakeWindow.closed, closed + 1);
            item("minimizeButton").forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Return);
            compare(fakeWindow.minimized, minimized + 1);
            item("leftArrow").forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Space);
            compare(item("pageIndicator").currentIndex, 0);
            settle();
        }

        function test_theButtonsHaveNamesAPersonWouldSay() {
            const names = {
                "minimizeButton": "Minimize window",
                "closeButton": "Close window",
                "leftArrow": "Previous page",
                "rightArrow": "Next page",
                "xButton": "Open our page on X",
                "discordButton": "Open our Discord server"
            };
            for (const name in names)
                compare(item(name).Accessible.name, names[name], name);
        }

        function test_theBannerShowsTapFeedbackAndDoesNothing() {
            const banner = item("pageBanner");
            const ripple = banner.background.children[0];
            mousePress(banner);
            verify(ripple.pressed && ripple.active, "the banner answers the press");
            mouseRelease(banner);
            verify(!ripple.pressed);
            settle();
            compare(shownPage(), 1);
            compare(item("pageIndicator").currentIndex, 1);
        }

        function test_theTitleBarButtons() {
            const minimized = fakeWindow.minimized;
            const closed = fakeWindow.closed;
            mouseClick(item("minimizeButton"));
            compare(fakeWindow.minimized, minimized + 1);
            mouseClick(item("closeButton"));
            compare(fakeWindow.closed, closed + 1);
        }
    }
}
