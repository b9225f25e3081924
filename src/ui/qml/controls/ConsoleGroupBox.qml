import QtQuick
import QtQuick.Layouts
import Kadenzo

// A titled box of the main window's pages: the title with its symbol image above a rounded box
// holding the content (a column; children give their own insets through Layout margins).
ColumnLayout {
    id: group

    property string title
    property string symbol
    default property alias content: body.data

    spacing: 6

    RowLayout {
        spacing: 5
        Layout.leftMargin: 2
        Text {
            Accessible.ignored: true
            textFormat: Text.PlainText
            text: Symbols.glyph(group.symbol)
            font.family: Theme.symbolFont
            font.pixelSize: Theme.body
            color: Theme.secondaryText
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: group.objectName + "Title"
            textFormat: Text.PlainText
            text: group.title
            font.pixelSize: Theme.callout
            color: Theme.primaryText
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight
        radius: 8
        color: Theme.withAlpha(Theme.white, 0.035)
        border.width: 1
        border.color: Theme.withAlpha(Theme.white, 0.08)

        ColumnLayout {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }
    }
}
