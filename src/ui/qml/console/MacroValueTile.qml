import QtQuick
import QtQuick.Layouts
import Kadenzo

// A value being sent, on the macro-control page: the title, the value in large digits and a
// detail line, 132 points wide.
Rectangle {
    id: tile

    property string title
    property int value
    property string detail

    implicitWidth: 132
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Theme.withAlpha(Theme.white, 0.05)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 2
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            text: tile.title
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: tile.objectName + "Value"
            textFormat: Text.PlainText
            text: tile.value
            font.pixelSize: Theme.display
            font.bold: true
            font.family: Theme.monospace
            color: Theme.cyan
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: tile.objectName + "Detail"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: tile.detail
            font.family: Theme.keyFamily
            elide: Text.ElideRight
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
}
