import QtQuick
import QtQuick.Controls
import Kadenzo

// A pop-up picker of texts whose arrow and rows are drawn without bitmaps (bitmap textures of the
// software scene graph outlive the window in this Qt version).
ComboBox {
    id: combo

    indicator: Text {
        textFormat: Text.PlainText
        x: combo.width - width - 6
        y: combo.topPadding + (combo.availableHeight - height) / 2
        text: Symbols.glyph("chevron.down")
        font.family: Theme.symbolFont
        font.pixelSize: Theme.symbol
        color: Theme.secondaryText
    }

    delegate: ItemDelegate {
        required property string modelData
        width: ListView.view.width
        text: modelData
        font.pixelSize: Theme.caption
        highlighted: ListView.isCurrentItem
    }

    FocusMark {
        target: combo.background
        targetRadius: 2
        shown: combo.visualFocus
    }
}
