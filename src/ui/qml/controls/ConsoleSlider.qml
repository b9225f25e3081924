import QtQuick
import QtQuick.Controls
import Kadenzo

// A slider of the main window's pages, with the keyboard focus mark around its handle.
Slider {
    id: slider

    FocusMark {
        target: slider.handle
        targetRadius: 2
        shown: slider.visualFocus
    }
}
