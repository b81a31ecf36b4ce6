import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts

import app

// Where the user picks a site, turns the tunnel on (with the PIN) and off, and watches the
// service's state. Everything shown comes from AppModel; the switch has no position of its own.
PageFrame {
    id: page

    // Qt Quick's software renderer draws no shader effects, and Material draws its shadows with
    // them: the switch's handle and the dialog's face would vanish with their shadows. There
    // they are drawn flat; elsewhere they keep Material's own elevations.
    readonly property bool flat: GraphicsInfo.api === GraphicsInfo.Software

    title: "VORTANEᴴᵁᴮ!"

    Binding {
        target: connectSwitch.indicator.Material
        property: "elevation"
        value: 0
        when: page.flat
    }
    Binding {
        target: pinDialog.Material
        property: "elevation"
        value: 0
        when: page.flat
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.pageMargin
        spacing: Theme.sectionSpacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.rowSpacing

            IconImage {
                objectName: "networkPicture"
                Accessible.ignored: true
                source: "qrc:/app/assets/icons/network.badge.shield.half.filled.svg"
                sourceSize: Qt.size(Theme.headerIconSize, Theme.headerIconSize)
                color: Theme.icon
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: connectSwitch.implicitHeight

                Switch {
                    id: connectSwitch

                    objectName: "connectSwitch"
                    anchors.centerIn: parent
                    checked: AppModel.buttonValue
                    Accessible.name: "Connect"
                    // A reader's toggle must do what a click does: ask for the PIN, or stop.
                    Accessible.onToggleAction: {
                        toggle();
                        toggled();
                    }
                    Accessible.onPressAction: {
                        toggle();
                        toggled();
                    }
                    onToggled: {
                        const wanted = checked;
                        // It shows what the service reports, never the user's hand.
                        checked = Qt.binding(() => AppModel.buttonValue);
                        if (wanted)
                            pinDialog.openEmpty();
                        else
                            AppModel.shutdown();
                    }
                }
            }
            CheckBox {
                objectName: "protectionCheck"
                checked: true
                enabled: false
                Accessible.name: "Leak protection"
                Accessible.description: ToolTip.text

                // Disabled controls take no hover: the tip follows a handler of its own.
                HoverHandler {
                    id: protectionHover
                }
                ToolTip.visible: protectionHover.hovered
                ToolTip.text: "Leak protection: while the tunnel is up, this computer's traffic leaves only through it."
            }
            IconImage {
                objectName: "hotspotPicture"
                Accessible.ignored: true
                source: "qrc:/app/assets/icons/personalhotspot.circle.svg"
                sourceSize: Qt.size(Theme.headerIconSize, Theme.headerIconSize)
                color: Theme.icon
            }
        }

        Label {
            objectName: "siteName"
            Layout.fillWidth: true
            text: AppModel.siteName
            color: Theme.text
            font.pixelSize: Theme.headingFontSize
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            Accessible.name: "Chosen site: " + text
        }

        SiteList {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        StateLine {
            Layout.alignment: Qt.AlignHCenter
        }

        Label {
            objectName: "failureText"
            Layout.fillWidth: true
            visible: text !== ""
            text: AppModel.failureText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            color: Theme.failure
            font.pixelSize: Theme.failureFontSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        // Calm, not a failure: the tunnel runs, but its set-up could be read from a recording.
        Label {
            objectName: "exchangeNote"
            Layout.fillWidth: true
            visible: text !== ""
            text: AppModel.exchangeNote
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.greyText
            font.pixelSize: Theme.failureFontSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        CheckBox {
            id: shareCheck

            objectName: "shareLocalNetwork"
            Layout.alignment: Qt.AlignHCenter
            text: "Share the local network"
            checked: AppModel.shareLocalNetwork
            Accessible.name: text
            Accessible.description: ToolTip.text
            ToolTip.visible: hovered
            ToolTip.text: "Printers, TVs and other devices on this network stay reachable while the tunnel is up."
            onToggled: {
                AppModel.shareLocalNetwork = checked;
                // It shows the stored choice, never the user's hand alone.
                checked = Qt.binding(() => AppModel.shareLocalNetwork);
            }
        }

        Label {
            objectName: "sharingNote"
            Layout.fillWidth: true
            visible: text !== ""
            text: AppModel.sharingNote
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.greyText
            font.pixelSize: Theme.failureFontSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    PinDialog {
        id: pinDialog

        onPinEntered: pin => AppModel.startup(pin)
    }
}
