pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kadenzo

// The support window's content: an invitation to get in touch, the contact cards (each value
// copied with one click), the hint to mention the version, and "关闭". `close` asks the window's
// owner to close the window; Esc does the same as "关闭".
Item {
    id: root
    objectName: "supportView"

    // Times the cards' copied state; the view reads nothing else of the application state.
    required property AppStateModel appState

    signal close
    Component.onCompleted: Theme.applyPalette(palette)

    implicitWidth: 420
    implicitHeight: column.implicitHeight

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    Shortcut {
        sequence: "Esc"
        onActivated: root.close()
    }

    ColumnLayout {
        id: column
        width: 420
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12

            // The application's icon.
            AppIcon {
                objectName: "appIcon"
                implicitWidth: 44
                implicitHeight: 44
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    text: "联系支持"
                    font.pixelSize: Theme.heading
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "遇到问题、想提需求，或者只是想聊聊，都可以找我。"
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
            Repeater {
                model: AppInfo.supportContacts
                ContactCard {
                    required property var modelData
                    required property int index
                    objectName: "contactCard" + index
                    Layout.fillWidth: true
                    appState: root.appState
                    icon: modelData.icon
                    colors: modelData.colors
                    title: modelData.title
                    value: modelData.value
                    hint: modelData.hint
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 8
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "versionHint"
                textFormat: Text.PlainText
                text: AppInfo.supportVersionHint
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
            ConsoleButton {
                objectName: "closeButton"
                text: "关闭"
                onClicked: root.close()
            }
        }
    }
}
