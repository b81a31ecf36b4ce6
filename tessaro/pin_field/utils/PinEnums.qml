import QtQuick

// The field's enumerations: the state of a cell, and the options the dialog chooses from.
QtObject {
    enum PinItemStateType {
        Focused,
        Submitted,
        Following
    }
    enum PinAnimationType {
        None,
        Scale,
        Fade,
        Slide,
        Rotation
    }
    enum HapticFeedbackType {
        Disabled,
        LightImpact,
        MediumImpact,
        HeavyImpact,
        SelectionClick,
        Vibrate
    }
    enum PinFieldValidateMode {
        Disabled,
        Always,
        OnUserInteraction,
        OnSubmit
    }
}
