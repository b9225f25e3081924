import QtQuick
import QtQuick.Layouts
import Kadenzo

// One row of the cloud page's analysis cache: title, artist, the key in the analysis colour, and
// how often the cached result was used.
RowLayout {
    id: row

    required property string rowId
    required property string title
    required property string artist
    required property string keyText
    required property string hitsText

    objectName: "autoRow_" + rowId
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
        color: Theme.ai
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.preferredWidth: 40
        Layout.maximumWidth: 40
        text: row.hitsText
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }
}
