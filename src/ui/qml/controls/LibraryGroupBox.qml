import QtQuick
import QtQuick.Controls
import Kadenzo

// A titled group box of the library, settings and support views: the title is a label with a
// symbol image, above a rounded, faintly filled box that holds the content.
GroupBox {
    id: box

    property string symbol
    // Space around the content inside the box.
    property real contentPadding: 6

    topPadding: label.implicitHeight + 10 + contentPadding
    leftPadding: 4 + contentPadding
    rightPadding: 4 + contentPadding
    bottomPadding: 4 + contentPadding

    label: Row {
        x: 2
        spacing: 5
        Text {
            Accessible.ignored: true
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: Symbols.glyph(box.symbol)
            font.family: Theme.symbolFont
            font.pixelSize: Theme.symbol
            color: Theme.primaryText
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: box.title
            font.pixelSize: Theme.body
            color: Theme.primaryText
        }
    }

    background: Rectangle {
        y: box.topPadding - box.contentPadding - 4
        width: box.width
        height: box.height - y
        radius: 6
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }
}
