import QtQuick
import QtQuick.Controls
import Kadenzo

// A text field of the main window's pages, with the keyboard focus mark around its box when the
// keyboard brought the focus (after a click it shows the caret and the style's own outline only).
TextField {
    id: field

    // Named by its placeholder unless a view names it.
    Accessible.name: placeholderText

    FocusMark {
        target: field.background
        targetRadius: 2
        shown: field.activeFocus && Theme.keyboardFocusReason(field.focusReason)
    }
}
