import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// A disclosure group: a title with a chevron that shows or hides the content below it (a click,
// or Space, Return or keypad Enter while it has the focus). Collapsed when built. The content is laid out in a column under `contentTopPadding` points of space.
ColumnLayout {
    id: group

    property string title
    property int titleSize: Theme.caption
    property bool expanded: false
    property real contentTopPadding: 6
    property real contentSpacing: 6
    // The header, for tests.
    property alias header: header
    default property alias content: body.data

    spacing: 0

    AbstractButton {
        id: header
        objectName: group.objectName === "" ? "" : group.objectName + "Header"
        Layout.fillWidth: true
        Accessible.name: group.title
        implicitHeight: Math.max(16, implicitContentHeight + 4)
        onClicked: group.expanded = !group.expanded
        Keys.onReturnPressed: event => { if (!event.isAutoRepeat) header.clicked() }
        Keys.onEnterPressed: event => { if (!event.isAutoRepeat) header.clicked() }

        contentItem: Row {
            spacing: 4
            Text {
                Accessible.ignored: true
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph("chevron.down")
                font.family: Theme.symbolFont
                font.pixelSize: Theme.symbol
                color: Theme.secondaryText
                rotation: group.expanded ? 0 : -90
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: group.title
                font.pixelSize: group.titleSize
                color: Theme.primaryText
            }
        }
        background: Item {}

        FocusMark {
            target: header.contentItem
            targetWidth: header.implicitContentWidth
            targetRadius: 3
            shown: header.visualFocus
        }
    }

    ColumnLayout {
        id: body
        Layout.fillWidth: true
        Layout.topMargin: group.contentTopPadding
        visible: group.expanded
        spacing: group.contentSpacing
    }
}
