import QtQuick
import QtQuick.Layouts
import Kadenzo

// One row of the cloud page's mirror table: song, artist, key and update time, in the columns of
// the table's header (the song takes what the other three leave). Texts from the cloud keep to one
// line, whatever line breaks they hold.
RowLayout {
    id: row

    required property string rowId
    required property string songName
    required property string artist
    required property string keyText
    required property string timeText

    objectName: "cloudRow_" + rowId
    Layout.fillWidth: true
    Layout.topMargin: 2
    Layout.bottomMargin: 2
    spacing: 0
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: row.songName
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.caption
        color: Theme.primaryText
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.preferredWidth: 130
        Layout.maximumWidth: 130
        text: row.artist
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.caption
        color: Theme.primaryText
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
        color: Theme.cloud
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.preferredWidth: 130
        Layout.maximumWidth: 130
        text: row.timeText
        font.family: Theme.monospace
        font.pixelSize: Theme.caption
        color: Theme.primaryText
    }
}
