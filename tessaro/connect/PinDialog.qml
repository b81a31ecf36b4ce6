import QtQuick
import QtQuick.Controls
import app

// The modal PIN dialog: nothing but the PIN field. It opens empty; the eighth character closes
// it and hands the PIN on. Dismissed, it hands nothing on.
Dialog {
    id: dialog

    signal pinEntered(string pin)
    property string enteredPin: ""

    objectName: "pinDialog"
    modal: true
    // The keys are the PIN's from the moment it opens, not only once it has grown in: a person
    // types at once.
    focus: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: Theme.dialogPadding

    function openEmpty() {
        enteredPin = "";
        pinField.clear();
        open();
    }

    contentItem: Column {
        // The cells are hidden from readers (their text would be readable): the dialog says
        // how far the user is.
        Accessible.role: Accessible.Dialog
        Accessible.name: "Enter the " + pinField.length + "-character PIN, " + pinField.text.length
                         + " of " + pinField.length + " typed"
        PinField {
            id: pinField

            objectName: "pinField"
            focus: true
            anchors.horizontalCenter: parent.horizontalCenter
            onCompleted: pin => {
                dialog.enteredPin = pin;
                dialog.close();
            }
        }
    }

    onOpened: pinField.takeFocus()
    onClosed: {
        if (enteredPin !== "")
            pinEntered(enteredPin);
    }
}
