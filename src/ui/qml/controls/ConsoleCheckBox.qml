import QtQuick
import QtQuick.Controls
import Kadenzo

// A check box whose mark is a glyph of the symbol font. (The style's own mark is a bitmap, and
// bitmap textures of the software scene graph outlive the window in this Qt version.)
CheckBox {
    id: box

    indicator: Rectangle {
        x: box.leftPadding
        y: box.topPadding + (box.availableHeight - height) / 2
        implicitWidth: 14
        implicitHeight: 14
        radius: 3
        color: box.checked ? Theme.blue : Theme.controlBackground
        border.width: 1
        border.color: box.checked ? Theme.blue : Theme.withAlpha(Theme.white, 0.25)

        Text {
            Accessible.ignored: true
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: box.checked
            text: Symbols.glyph("checkmark")
            font.family: Theme.symbolFont
            font.pixelSize: Theme.callout
            color: Theme.white
        }
    }

    FocusMark {
        target: box.indicator
        targetRadius: 3
        shown: box.visualFocus
    }
}
