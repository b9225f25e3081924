import QtQuick
import QtQuick.Controls
import Kadenzo

// A switch whose state reads at a glance: on, a blue track with the round knob at its right end;
// off, a dark track with the knob at its left. (The style's own switch draws both states as grey
// squares side by side.)
Switch {
    id: control

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 32
        implicitHeight: 18
        radius: height / 2
        color: control.checked ? Theme.blue : Theme.withAlpha(Theme.black, 0.35)
        border.width: 1
        border.color: control.checked ? Theme.blue : Theme.withAlpha(Theme.white, 0.22)
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: control.down ? Qt.rgba(0.85, 0.85, 0.87, 1) : Theme.white
        }
    }

    FocusMark {
        target: control.indicator
        targetRadius: control.indicator ? control.indicator.height / 2 : 0
        shown: control.visualFocus
    }
}
