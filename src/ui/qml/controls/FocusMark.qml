import QtQuick
import Kadenzo

// The keyboard focus mark of a control: a ring in the focus colour just outside `target`, with
// corners that follow the target's radius. The target is the mark's parent (the default), or an
// item beside the mark in the same parent, such as a control's background, indicator or handle.
// The control shows the mark while the keyboard gave it the focus (its `visualFocus`: Tab,
// Shift+Tab or a shortcut), so a click never shows it.
//
//     FocusMark { target: control.background; targetRadius: 5; shown: control.visualFocus }
Rectangle {
    objectName: "focusMark"

    property Item target: parent
    // The corner radius of the target; the ring's corners are rounder by the ring's width.
    property real targetRadius: 0
    // The size to ring: the target's, unless a part of it (a content narrower than its control).
    property real targetWidth: target?.width ?? 0
    property real targetHeight: target?.height ?? 0
    property bool shown: false

    readonly property bool aroundParent: target === parent

    visible: shown && target !== null && target.visible
    x: (aroundParent ? 0 : target?.x ?? 0) - Theme.focusMarkWidth
    y: (aroundParent ? 0 : target?.y ?? 0) - Theme.focusMarkWidth
    width: targetWidth + 2 * Theme.focusMarkWidth
    height: targetHeight + 2 * Theme.focusMarkWidth
    radius: targetRadius + Theme.focusMarkWidth
    color: "transparent"
    border.width: Theme.focusMarkWidth
    border.color: Theme.focusMark
}
