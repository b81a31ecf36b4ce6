import QtQuick
import QtQuick.Controls
import app

// The home page: the title bar over a two-page pager (about, connect), with arrows and a page
// indicator along the bottom. The pager opens on the connect page.
Rectangle {
    id: home

    required property var window
    // Which page the indicator and arrows show; the pager follows it.
    property int tabIndex: 1
    readonly property int pageCount: pages.count
    // The title bar's button colours: icon, hover and press backgrounds (none otherwise).
    readonly property var buttonColors: ({
            "icon": Theme.onDark,
            "hover": Theme.buttonHover,
            "pressed": Theme.buttonPressed
        })
    readonly property var closeButtonColors: ({
            "icon": Theme.onDark,
            "hover": Theme.closeHover,
            "pressed": Theme.closePressed
        })

    objectName: "homePage"
    color: Theme.background
    // Left and Right turn the pages, unless something that takes text has the keyboard.
    Keys.onLeftPressed: goTo(tabIndex - 1)
    Keys.onRightPressed: goTo(tabIndex + 1)

    // Moves to `index` with the arrows' animation; outside the list nothing happens.
    function goTo(index) {
        if (index < 0 || index >= pageCount || index === tabIndex)
            return;
        tabIndex = index;
        // Pages stand where the view put them, which need not start at 0.
        slide.to = pager.itemAtIndex(index).x;
        slide.restart();
    }

    TitleBar {
        id: titleBar

        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        window: home.window
        buttonColors: home.buttonColors
        closeButtonColors: home.closeButtonColors
    }

    ListView {
        id: pager

        objectName: "pager"
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: !slide.running
        model: ObjectModel {
            id: pages

            // Only the page shown takes the keyboard: Tab does not wander onto the other one.
            VortaneAboutPage {
                width: pager.width
                height: pager.height
                enabled: home.tabIndex === 0 || slide.running || pager.moving
            }
            VortaneConnectPage {
                width: pager.width
                height: pager.height
                enabled: home.tabIndex === 1 || slide.running || pager.moving
            }
        }
        // A drag ends on a page: the indicator follows.
        onMovementEnded: home.tabIndex = indexAt(contentX + width / 2, height / 2)
        // The page shown keeps its place whenever the view or its pages get their size.
        function keepPage() {
            if (!moving && !slide.running)
                positionViewAtIndex(home.tabIndex, ListView.Beginning);
        }
        onWidthChanged: keepPage()
        onContentWidthChanged: keepPage()
        Component.onCompleted: Qt.callLater(keepPage)

        NumberAnimation {
            id: slide

            target: pager
            property: "contentX"
            duration: Theme.pageSlideDuration
            easing.type: Easing.InOutCubic
        }
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.rowSpacing
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.sectionSpacing

        ArrowButton {
            objectName: "leftArrow"
            label: "Previous page"
            source: "qrc:/app/assets/icons/arrow.left.svg"
            onClicked: home.goTo(home.tabIndex - 1)
        }
        PageIndicator {
            objectName: "pageIndicator"
            anchors.verticalCenter: parent.verticalCenter
            count: home.pageCount
            currentIndex: home.tabIndex
            delegate: Rectangle {
                required property int index

                implicitWidth: Theme.dotSize
                implicitHeight: Theme.dotSize
                radius: Theme.dotSize / 2
                color: Theme.onDark
                opacity: index === home.tabIndex ? 0.95 : 0.35
            }
        }
        ArrowButton {
            objectName: "rightArrow"
            label: "Next page"
            source: "qrc:/app/assets/icons/arrow.right.svg"
            onClicked: home.goTo(home.tabIndex + 1)
        }
    }
}
