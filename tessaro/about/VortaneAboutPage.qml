import QtQuick
import QtQuick.Controls

import app

// What the service is and how the relay works, the maker's links and the version. It scrolls
// when it does not fit.
PageFrame {
    id: page

    // The six runs of the text; the fifth is the web site's link.
    readonly property string aboutText: {
        const site = AboutLinks.webSite;
        return "籍由独特的 VORTANEᵃⁿʸ 技术，您现在可以在 Windows 设备上使用 VORTANEᴴᵁᴮ! 的安全网络服务了！<br><br>"
            + "VORTANEᴴᵁᴮ! 是苹果平台上的轻量匿名 VPN 服务。您无需用户名、电子邮件、电话号码等任何身份信息，即可通过苹果设备内置的安全硬件使用该服务。在最大程度地保护个人隐私的同时，也为您的互联网访问提供高强度的数据安全保障。<br><br>"
            + "VORTANEᵃⁿʸ 使得您在 Windows 平台上也能尽享这一安全私密的服务。如果您已经是 VORTANEᴴᵁᴮ! 的尊贵用户，您只需在您的苹果设备上开启 VORTANEᵃⁿʸ 功能，便可以在附近的 Windows 设备上使用 VORTANEᴴᵁᴮ! 了。<br><br>"
            + "若您尚未成为 VORTANEᴴᵁᴮ! 的用户，敬请访问 "
            + "<a href=\"" + escaped(site) + "\">" + escaped(site) + "</a>"
            + " 以了解更多信息。<br>";
    }

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
    }
    function openLink(address) {
        Qt.openUrlExternally(address);
    }
    function showEnd() {
        const view = scroller.contentItem;
        view.contentY = Math.max(0, view.contentHeight - view.height);
    }

    // Shown at least once: the long text (and its CJK font) is laid out only from then on, so a
    // window that opens on the connect page does not carry it.
    property bool opened: false
    // A report was just saved and its note is not yet in view.
    property bool noteIsNews: false

    onEnabledChanged: if (enabled) opened = true
    Component.onCompleted: opened = enabled

    title: "About"

    ScrollView {
        id: scroller

        objectName: "aboutScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        // A report's note is news: it comes into view under the button that made it, once the
        // view has made room for it (the first time) or at once (it was there already).
        Connections {
            target: scroller.contentItem

            function onContentHeightChanged() {
                if (page.noteIsNews) {
                    page.noteIsNews = false;
                    page.showEnd();
                }
            }
        }

        Column {
            width: scroller.availableWidth
            spacing: Theme.sectionSpacing


            Text {
                id: aboutText

                objectName: "aboutText"
                width: parent.width
                leftPadding: Theme.pageMargin
                rightPadding: Theme.pageMargin
                topPadding: Theme.pageMargin
                text: page.opened ? page.aboutText : ""
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: Theme.greyText
                linkColor: Theme.link
                font.pixelSize: Theme.bodyFontSize
                onLinkActivated: link => page.openLink(link)
                // The keyboard reaches the web site's link through the text that holds it.
                activeFocusOnTab: true
                Keys.onReturnPressed: page.openLink(AboutLinks.webSite)
                Keys.onEnterPressed: page.openLink(AboutLinks.webSite)
                Keys.onSpacePressed: page.openLink(AboutLinks.webSite)
                Accessible.description: "Press Enter to open the website"
                Accessible.onPressAction: page.openLink(AboutLinks.webSite)

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: Theme.pageMargin / 2
                    visible: aboutText.activeFocus
                    color: "transparent"
                    radius: Theme.siteRadius
                    border.width: 2
                    border.color: Theme.focusMark
                }

                HoverHandler {
                    cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.logoSpacing

                LinkButton {
                    objectName: "xButton"
                    label: "Open our page on X"
                    picture: "qrc:/app/assets/icons/logo-x.svg"
                    onClicked: page.openLink(AboutLinks.xProfile)
                }
                LinkButton {
                    objectName: "discordButton"
                    label: "Open our Discord server"
                    picture: "qrc:/app/assets/icons/logo-discord.svg"
                    onClicked: page.openLink(AboutLinks.discordInvite)
                }
            }

            Label {
                objectName: "versionText"
                width: parent.width
                text: "Version: " + AboutLinks.version
                color: Theme.text
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }

            // For support: one redacted file with what the window and the service saw.
            Button {
                objectName: "saveProblemReport"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Save a problem report…"
                flat: true
                font.capitalization: Font.MixedCase
                Accessible.name: text
                Accessible.description: ReportModel.note
                onClicked: ReportModel.save()
                // The keyboard reaches it at the page's end, which may be scrolled away.
                onActiveFocusChanged: if (activeFocus)
                    page.showEnd()
            }

            Label {
                objectName: "problemReportNote"
                width: parent.width
                leftPadding: Theme.pageMargin
                rightPadding: Theme.pageMargin
                bottomPadding: 16
                visible: text !== ""
                text: ReportModel.note
                // Shown before this one: the view may not change its height for the next.
                property bool shownBefore: false

                onTextChanged: {
                    page.noteIsNews = !shownBefore;
                    if (shownBefore)
                        Qt.callLater(page.showEnd);
                    shownBefore = text !== "";
                }
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.greyText
                font.pixelSize: Theme.failureFontSize
                wrapMode: Text.WrapAnywhere
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
