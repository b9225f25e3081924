import QtQuick
import QtQuick.Layouts
import Kadenzo

// One row of the cloud page's manual records: title, artist, the key in the manual colour, and a
// "删除" button that tells `deleteRequested`.
RowLayout {
    id: row

    required property string rowId
    required property string title
    required property string artist
    required property string keyText
    // Told when the row's "删除" button is clicked.
    signal deleteRequested()

    objectName: "manualRow_" + rowId
    Layout.fillWidth: true
    Layout.topMargin: 2
    Layout.bottomMargin: 2
    spacing: 8
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: row.title
        elide: Text.ElideRight
        font.pixelSize: Theme.caption
        color: Theme.primaryText
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.preferredWidth: 120
        Layout.maximumWidth: 120
        text: row.artist
        elide: Text.ElideRight
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.preferredWidth: 80
        Layout.maximumWidth: 80
        text: row.keyText
        font.family: Theme.keyFamily
        font.pixelSize: Theme.caption
        font.weight: Font.Medium
        color: Theme.manual
    }
    ConsoleButton {
        objectName: "deleteManual_" + row.rowId
        Accessible.name: "删除"
        flat: true
        padding: 2
        font.pixelSize: Theme.caption
        contentItem: Text {
            textFormat: Text.PlainText
            text: "删除"
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
        background: Item {}
        onClicked: row.deleteRequested()
    }
}
