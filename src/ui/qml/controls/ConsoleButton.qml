import QtQuick
import QtQuick.Controls
import Kadenzo

// A push button of the main window and its dialogs (the style's button, or the look a view gives
// its background), with the keyboard focus mark around the background; `focusMarkRadius` is the
// background's corner radius. Return and keypad Enter press it, as Space does.
Button {
    id: control

    property real focusMarkRadius: 2

    Keys.onReturnPressed: event => { if (!event.isAutoRepeat) control.clicked() }
    Keys.onEnterPressed: event => { if (!event.isAutoRepeat) control.clicked() }

    FocusMark {
        target: control.background
        targetRadius: control.focusMarkRadius
        shown: control.visualFocus
    }
}
