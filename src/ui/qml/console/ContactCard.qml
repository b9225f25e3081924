import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Kadenzo

// A support contact: a badge with the contact's symbol, what kind of contact it is, the value
// (selectable) with a line of advice, and a button that copies the value to the clipboard and
// reads "已复制" for 1.5 seconds. A contact whose value the build left empty says "未设置" instead
// and has nothing to copy.
Rectangle {
    id: card

    required property AppStateModel appState
    property string icon
    // Stops of the badge's gradient, from the top-leading to the bottom-trailing corner.
    property list<color> colors
    property string title
    property string value
    property string hint
    readonly property bool copied: copier.copied
    readonly property bool isSet: value !== ""

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Theme.withAlpha(Theme.primaryText, 0.05)
    border.width: 1
    border.color: Theme.withAlpha(Theme.primaryText, 0.06)

    ContactCardModel {
        id: copier
        appState: card.appState
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Item {
            implicitWidth: 42
            implicitHeight: 42
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeWidth: -1
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: 42
                        y2: 42
                        GradientStop { position: 0; color: card.colors.length > 0 ? card.colors[0] : "gray" }
                        GradientStop { position: 1; color: card.colors.length > 1 ? card.colors[1] : "gray" }
                    }
                    PathSvg { path: "M 10 0 H 32 A 10 10 0 0 1 42 10 V 32 A 10 10 0 0 1 32 42 H 10 A 10 10 0 0 1 0 32 V 10 A 10 10 0 0 1 10 0 Z" }
                }
            }
            Text {
                Accessible.ignored: true
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: Symbols.glyph(card.icon)
                font.family: Theme.symbolFont
                font.pixelSize: Theme.largeSymbol
                color: Theme.white
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: card.title
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            TextEdit {
                objectName: card.objectName + "Value"
                textFormat: TextEdit.PlainText
                Layout.fillWidth: true
                visible: card.isSet
                text: card.value
                readOnly: true
                selectByMouse: true
                font.family: Theme.monospace
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: Theme.primaryText
                selectionColor: Theme.blue
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: card.objectName + "NotSet"
                textFormat: Text.PlainText
                visible: !card.isSet
                text: "未设置"
                font.pixelSize: Theme.body
                color: Theme.secondaryText
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.hint
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: Theme.withAlpha(Theme.secondaryText, Theme.secondaryText.a * 0.85)
            }
        }

        ConsoleButton {
            id: copyButton
            objectName: card.objectName + "Copy"
            visible: card.isSet
            focusMarkRadius: 5
            onClicked: copier.copy(card.value)
            contentItem: Row {
                spacing: 4
                Text {
                    Accessible.ignored: true
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: Symbols.glyph(card.copied ? "checkmark" : "doc.on.doc")
                    font.family: Theme.symbolFont
                    font.pixelSize: Theme.callout
                    color: card.copied ? Theme.green : Theme.primaryText
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: card.objectName + "CopyLabel"
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.copied ? "已复制" : "复制"
                    font.pixelSize: Theme.caption
                    color: card.copied ? Theme.green : Theme.primaryText
                }
            }
            background: Rectangle {
                implicitWidth: 60
                implicitHeight: 24
                radius: 5
                color: card.copied ? Theme.withAlpha(Theme.green, 0.22) : (copyButton.down ? Theme.withAlpha(Theme.white, 0.16) : Theme.withAlpha(Theme.white, 0.10))
                border.width: 1
                border.color: card.copied ? Theme.withAlpha(Theme.green, 0.55) : Theme.withAlpha(Theme.white, 0.14)
                Behavior on color {
                    ColorAnimation {
                        duration: card.copied ? 150 : 200
                        easing.type: Easing.OutQuad
                    }
                }
            }
        }
    }
}
