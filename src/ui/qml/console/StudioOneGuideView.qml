import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The read-only set-up guide for the workstation: the data path, seven steps, the controller
// numbers in use and the common failure points. Every number and name follows the live mapping.
Item {
    id: root
    objectName: "studioOneGuideView"

    required property AppStateModel appState

    StudioOneGuideModel {
        id: guide
        objectName: "guideModel"
        appState: root.appState
    }

    component Chip: Rectangle {
        id: chip
        property string text
        property color tint
        implicitWidth: chipText.implicitWidth + 16
        implicitHeight: chipText.implicitHeight + 10
        radius: 6
        color: Theme.withAlpha(tint, 0.18)
        border.width: 1
        border.color: Theme.withAlpha(tint, 0.40)
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            id: chipText
            objectName: chip.objectName + "Text"
            anchors.centerIn: parent
            text: chip.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            color: Theme.primaryText
        }
    }

    component Arrow: Text {
        textFormat: Text.PlainText
        text: Symbols.glyph("arrow.right")
        font.family: Theme.symbolFont
        font.pixelSize: Theme.mini
        color: Theme.secondaryText
    }

    component SummaryRow: RowLayout {
        id: summary
        property string title
        property string value
        property string detail
        Layout.fillWidth: true
        spacing: 8
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            Layout.preferredWidth: 46
            text: summary.title
            font.pixelSize: Theme.caption
            color: Theme.primaryText
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: summary.objectName + "Value"
            textFormat: Text.PlainText
            Layout.preferredWidth: 110
            text: summary.value
            font.pixelSize: Theme.footnote
            font.weight: Font.Medium
            font.family: Theme.monospace
            color: Theme.primaryText
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: summary.objectName + "Detail"
            Layout.fillWidth: true
            text: summary.detail
            font.family: Theme.keyFamily
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }

    component Bullet: RowLayout {
        id: bullet
        property string text
        Layout.fillWidth: true
        spacing: 6
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignTop
            text: "•"
            font.pixelSize: Theme.caption
            color: Theme.orange
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: bullet.text
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }

    // Tab reaches the guide as a whole (it has no controls): then the arrows, Page Up and Page Down,
    // Home and End scroll it.
    ScrollView {
        id: scroll
        objectName: "guideScroll"
        Accessible.name: "Studio One 配置指南"
        anchors.fill: parent
        activeFocusOnTab: true
        Keys.onPressed: event => event.accepted = KeyboardSteps.scroll(scroll.contentItem, event.key, event.modifiers, Theme.keyScrollStep)
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 14
            spacing: 16

            ColumnLayout {
                spacing: 4
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    text: "Studio One 配置指南"
                    font.pixelSize: Theme.title
                    font.bold: true
                    color: Theme.primaryText
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    text: "按下面 7 步配一次，之后换歌自动跟随。"
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
            }

            ConsoleGroupBox {
                objectName: "chainCard"
                Layout.fillWidth: true
                title: "数据链路"
                symbol: "point.3.connected.trianglepath.dotted"

                RowLayout {
                    Layout.margins: 6
                    spacing: 6
                    Chip { objectName: "chipApp"; text: "Kadenzo"; tint: Theme.teal }
                    Arrow {}
                    Chip { objectName: "chipSource"; text: guide.sourceChip; tint: Theme.cyan }
                    Arrow {}
                    Chip { text: "Studio One\n外部设备"; tint: Theme.blue }
                    Arrow {}
                    Chip { text: "宏旋钮\nRoot / Scale"; tint: Theme.indigo }
                    Arrow {}
                    Chip { text: "修音插件\nKey / Scale"; tint: Theme.purple }
                }
            }

            ConsoleGroupBox {
                objectName: "stepCard"
                Layout.fillWidth: true
                title: "一次性配置（约 3 分钟）"
                symbol: "list.number"

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 6
                    spacing: 8
                    Repeater {
                        model: guide.steps
                        RowLayout {
                            id: stepRow
                            required property string modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 8
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                Layout.preferredWidth: 20
                                Layout.alignment: Qt.AlignTop
                                text: (stepRow.index + 1) + "."
                                font.pixelSize: Theme.caption
                                color: Theme.cyan
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                objectName: "guideStep" + stepRow.index
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                text: stepRow.modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.caption
                                color: Theme.primaryText
                            }
                        }
                    }
                }
            }

            ConsoleGroupBox {
                objectName: "guideKeyCard"
                Layout.fillWidth: true
                title: "当前 CC 编号"
                symbol: "number"

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 6
                    spacing: 4
                    SummaryRow {
                        objectName: "rootRow"
                        title: "Root"
                        value: guide.rootValue
                        detail: guide.rootDetail
                    }
                    SummaryRow {
                        objectName: "scaleRow"
                        title: "Scale"
                        value: guide.scaleValue
                        detail: guide.scaleDetail
                    }
                    SummaryRow {
                        objectName: "intensityRow"
                        title: "强度"
                        value: guide.intensityValue
                        detail: guide.intensityDetail
                    }
                    SummaryRow {
                        objectName: "channelRow"
                        title: "通道"
                        value: guide.channelValue
                        detail: "单通道优先；只有确认收不到时才打开广播"
                    }
                }
            }

            ConsoleGroupBox {
                objectName: "failCard"
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                title: "常见失败点"
                symbol: "exclamationmark.triangle"

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 6
                    spacing: 6
                    Bullet { text: "MIDI 学习里出现 16 个重复旋钮 → 关掉「16 通道广播」（默认已关）。" }
                    Bullet { text: "通道 1 收不到 → 到「MIDI 映射」临时打开「16 通道广播」，确认后再关掉。" }
                    Bullet { text: "旋钮学不到 → 先点本工具「扫动 CC」，再在宿主里点 MIDI 学习，顺序不能反。" }
                    Bullet { text: "宏旋钮能学到但插件不动 → 「添加目标」还没做，或目标选错了参数。" }
                    Bullet { text: "Key 对但 Scale 不对 → 「宏控制」里选对修音插件，再点一次「重算」。" }
                    Bullet { text: "Studio One 的宏旋钮在「外部设备」未注册时收不到 CC → 回到第 2 步检查 Receive From。" }
                }
            }
        }
    }

    FocusMark {
        target: scroll
        targetRadius: 4
        shown: scroll.visualFocus
    }
}
