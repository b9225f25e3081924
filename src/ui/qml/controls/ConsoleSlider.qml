import QtQuick
import QtQuick.Controls
import Kadenzo

// A slider of the main window's pages, with the keyboard focus mark around its handle. An arrow
// key moves it by `keyStep` (its step size, else 1: one point of a percentage), Page Up and Page
// Down by `pageStep`, Home and End to its ends; a key moves it as a drag does (`moved`).
Slider {
    id: slider

    property real keyStep: stepSize > 0 ? stepSize : 1
    property real pageStep: 10 * keyStep

    Keys.onPressed: event => event.accepted = KeyboardSteps.moveSlider(slider, event.key, event.modifiers, keyStep, pageStep)

    FocusMark {
        target: slider.handle
        targetRadius: 2
        shown: slider.visualFocus
    }
}
