import QtQuick
import Kadenzo

// All 24 keys in a grid of six columns (each pitch class from C to B, major then minor), the
// current key highlighted in the colour of its source (from the key picker's model `keys`). A click
// on a cell reports its key through `pick`; the grid itself changes nothing. With the keyboard's
// focus, the arrows move the keyboard's highlight (a focus mark around a cell; the model's
// `highlighted`), and Return, keypad Enter or Space report the highlighted cell's key.
Column {
    id: picker
    objectName: "keyGridPicker"

    required property KeyGridModel keys
    signal pick(int rootNumber, bool minor)

    width: 388
    spacing: 8

    focus: true
    Keys.onPressed: event => event.accepted = picker.keys.moveHighlight(event.key)
    Keys.onReturnPressed: event => picker.pickHighlighted(event)
    Keys.onEnterPressed: event => picker.pickHighlighted(event)
    Keys.onSpacePressed: event => picker.pickHighlighted(event)

    // A key held down since before the grid opened repeats here: only a fresh press picks.
    function pickHighlighted(event: KeyEvent) {
        if (!event.isAutoRepeat && keys.highlighted >= 0) pick(Math.floor(keys.highlighted / 2), keys.highlighted % 2 === 1)
    }

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        objectName: "keyGridHeading"
        textFormat: Text.PlainText
        text: "手动更正基调"
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }

    Grid {
        objectName: "keyGrid"
        anchors.horizontalCenter: parent.horizontalCenter
        columns: 6
        columnSpacing: 6
        rowSpacing: 6

        Repeater {
            model: picker.keys
            delegate: Cell {
                onChosen: (rootNumber, minor) => picker.pick(rootNumber, minor)
            }
        }
    }

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        objectName: "keyGridNote"
        textFormat: Text.PlainText
        width: 360
        text: "选择后写入本地 SQLite（第一级），这首歌不再受云端 / AI 波动影响。"
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }

    // One key: its symbol over "Maj" / "Min" on a small rounded plate.
    component Cell: Item {
        id: cell

        required property int rootNumber
        required property bool minor
        required property string symbol
        required property string mode
        required property string name
        required property bool isCurrent
        required property bool isHighlighted
        required property string source
        signal chosen(int rootNumber, bool minor)

        readonly property color tint: Theme.sourceColor(source)
        readonly property color fillColor: isCurrent ? Theme.withAlpha(tint, 0.22) : Theme.withAlpha(Theme.white, 0.06)
        readonly property color edgeColor: isCurrent ? Theme.withAlpha(tint, 0.7) : Theme.withAlpha(Theme.white, 0.08)

        objectName: "keyCell " + name
        // Reached by the pointer: a button named by its key for a screen reader, which can pick it.
        Accessible.role: Accessible.Button
        Accessible.name: cell.name
        Accessible.onPressAction: cell.chosen(cell.rootNumber, cell.minor)
        width: 56
        height: 30

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: cell.fillColor
            border.width: 1
            border.color: cell.edgeColor
        }
        Column {
            anchors.centerIn: parent
            spacing: 0
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: cell.symbol
                font.family: Theme.keyFamily
                font.pixelSize: Theme.callout
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: cell.mode
                font.pixelSize: Theme.micro
                color: Theme.secondaryText
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: cell.chosen(cell.rootNumber, cell.minor)
        }
        FocusMark {
            targetRadius: 6
            shown: cell.isHighlighted
        }
    }
}
