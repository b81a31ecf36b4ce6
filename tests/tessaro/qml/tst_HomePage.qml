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

        function test_theTitleBarButtons() {
            mouseClick(item("minimizeButton"));
            compare(fakeWindow.minimized, 1);
            mouseClick(item("closeButton"));
            compare(fakeWindow.closed, 1);
        }
    }
}
