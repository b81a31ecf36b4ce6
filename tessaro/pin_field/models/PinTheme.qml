pragma Singleton
import QtQuick

// The look of one cell: its size, the style of its character and cursor, and its box. Looks are
// plain values; copies are cheap.
QtObject {
    // The cell of the PIN dialog: 30 × 30, a semi-bold character, no fill, a thin border drawn
    // inside the cell and rounded corners.
    function defaultTheme() {
        return {
            "width": 30,
            "height": 30,
            "fontSize": 16,
            "fontWeight": Font.DemiBold,
            "textColor": "#202124",
            "color": "transparent",
            "borderColor": "#9aa0a6",
            "borderWidth": 1,
            "radius": 6
        };
    }
    // The same size and text style with another box.
    function copyWith(theme, box) {
        return Object.assign({}, theme, {
                "color": box.color,
                "borderColor": box.borderColor,
                "borderWidth": box.borderWidth,
                "radius": box.radius
            });
    }
    // A copy whose border and corner radius are replaced where given.
    function copyDecorationWith(theme, border, radius) {
        const copy = Object.assign({}, theme);
        if (border !== undefined) {
            copy.borderColor = border.color;
            copy.borderWidth = border.width;
        }
        if (radius !== undefined)
            copy.radius = radius;
        return copy;
    }
}
