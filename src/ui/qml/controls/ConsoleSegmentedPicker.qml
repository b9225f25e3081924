import QtQuick
import QtQuick.Controls
import Kadenzo

// A segmented picker of two options ({value, label}), the selected one filled. A click on a
// segment reports its value through `chosen` (also for the segment already selected); the owner
// changes `current`. Tab reaches the picker as a whole (with the focus mark around it); then Left
// and Right choose the option on that side, reported through `chosen` when it is not the one
// selected.
Rectangle {
    id: picker

    property var options: []
    property string current
    property int fontSize: Theme.caption

    signal chosen(string value)

    activeFocusOnTab: true
    Keys.onLeftPressed: picker.choose(0)
    Keys.onRightPressed: picker.choose(1)

    function choose(index: int) {
        if (index < options.length && options[index].value !== current) chosen(options[index].value)
    }

    // Only Tab brings the focus here (a click goes to a segment, which takes none).
    FocusMark {
        targetRadius: picker.radius
        shown: picker.activeFocus
    }

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 6
    color: Theme.withAlpha(Theme.white, 0.06)
    border.width: 1
    border.color: Theme.withAlpha(Theme.white, 0.10)

    component Segment: AbstractButton {
        id: segment
        property string value
        property bool selected
        property int fontSize
        focusPolicy: Qt.NoFocus
        implicitWidth: implicitContentWidth + 20
        implicitHeight: implicitContentHeight + 8
        contentItem: Text {
            textFormat: Text.PlainText
            text: segment.text
            font.pixelSize: segment.fontSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: segment.selected ? Theme.white : Theme.primaryText
        }
        background: Rectangle {
            radius: 4
            color: segment.selected ? Theme.withAlpha(Theme.white, 0.22)
                                    : segment.down ? Theme.withAlpha(Theme.white, 0.10) : "transparent"
        }
    }

    Row {
        id: segments
        anchors.centerIn: parent
        spacing: 2
        Segment {
            objectName: picker.objectName + "_" + value
            value: picker.options[0]?.value ?? ""
            text: picker.options[0]?.label ?? ""
            selected: picker.current === value
            fontSize: picker.fontSize
            onClicked: picker.chosen(value)
        }
        Segment {
            objectName: picker.objectName + "_" + value
            value: picker.options[1]?.value ?? ""
            text: picker.options[1]?.label ?? ""
            selected: picker.current === value
            fontSize: picker.fontSize
            onClicked: picker.chosen(value)
        }
    }
}
