import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The overview: the current key with its source and confidence, the three tiers of the decision,
// the intensity, detection and window controls on the left; the event log on the right.
Item {
    id: root
    objectName: "overviewTab"

    required property AppStateModel appState

    OverviewModel {
        id: overview
        objectName: "overviewModel"
        appState: root.appState
    }
    LogLinesModel {
        id: logLines
        appState: root.appState
    }

    RowLayout {
        anchors.fill: parent
        spacing: 18

        ScrollView {
            id: leftScroll
            objectName: "overviewScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignTop
            ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            contentWidth: availableWidth

            ColumnLayout {
                width: leftScroll.availableWidth - 14
                spacing: 14

                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "overviewTitle"
                    textFormat: Text.PlainText
                    text: "Kadenzo · 基调遥控"
                    font.pixelSize: Theme.title
                    font.bold: true
                    color: Theme.primaryText
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "手动记录 → 云端曲库 → AI 实时分析；结果通过 MIDI 驱动修音插件。"
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }

                // The key card.
                ConsoleCard {
                    objectName: "keyCard"
                    Layout.fillWidth: true
                    spacing: 12

                    RowLayout {
                        spacing: 14
                        ColumnLayout {
                            Layout.alignment: Qt.AlignTop
                            spacing: 2
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                text: "当前基调"
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                            RowLayout {
                                spacing: 10
                                KeyPickerButton {
                                    appState: root.appState
                                    fontSize: Theme.largeKeyLabel
                                    showsChevron: true
                                }
                                SourceBadge {
                                    source: overview.keySource
                                    analyzing: overview.isAnalyzing
                                }
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        ColumnLayout {
                            Layout.alignment: Qt.AlignTop
                            spacing: 3
                            RowLayout {
                                Layout.alignment: Qt.AlignRight
                                spacing: 6
                                Rectangle {
                                    objectName: "statusDot"
                                    implicitWidth: 8
                                    implicitHeight: 8
                                    radius: 4
                                    color: Theme.named(overview.statusDotColor)
                                }
                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    objectName: "statusText"
                                    textFormat: Text.PlainText
                                    text: overview.statusText
                                    font.pixelSize: Theme.caption
                                    color: Theme.primaryText
                                }
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                objectName: "confidenceText"
                                textFormat: Text.PlainText
                                Layout.alignment: Qt.AlignRight
                                text: overview.confidenceText
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                    }

                    // The confidence, tinted with the source's colour.
                    Rectangle {
                        objectName: "confidenceBar"
                        Layout.fillWidth: true
                        implicitHeight: 6
                        radius: 3
                        color: Theme.withAlpha(Theme.white, 0.10)
                        Rectangle {
                            objectName: "confidenceFill"
                            width: parent.width * overview.confidenceFraction
                            height: parent.height
                            radius: 3
                            color: Theme.sourceColor(overview.keySource)
                        }
                    }

                    RowLayout {
                        spacing: 6
                        Text {
                            Accessible.ignored: true
                            textFormat: Text.PlainText
                            text: Symbols.glyph("music.note")
                            font.family: Theme.symbolFont
                            font.pixelSize: Theme.callout
                            color: Theme.secondaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "songLine"
                            Layout.fillWidth: true
                            text: overview.songLine
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Theme.caption
                            color: Theme.primaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            text: "点击基调可手动更正"
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }

                // The decision card.
                ConsoleCard {
                    objectName: "sourceCard"
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        text: "三级决策"
                        font.pixelSize: Theme.body
                        font.bold: true
                        color: Theme.primaryText
                    }
                    Repeater {
                        model: overview.tiers
                        RowLayout {
                            id: tierRow
                            required property var modelData
                            required property int index
                            objectName: "tier" + index
                            spacing: 8
                            Rectangle {
                                objectName: "tierDot" + tierRow.index
                                implicitWidth: 8
                                implicitHeight: 8
                                radius: 4
                                color: Theme.sourceColor(tierRow.modelData.source)
                                opacity: tierRow.modelData.active ? 1 : 0.25
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                objectName: "tierTitle" + tierRow.index
                                textFormat: Text.PlainText
                                Layout.preferredWidth: 76
                                text: tierRow.modelData.title
                                font.pixelSize: Theme.caption
                                font.weight: tierRow.modelData.active ? Font.DemiBold : Font.Normal
                                color: Theme.primaryText
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: tierRow.modelData.reason
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "decisionLog"
                        Layout.fillWidth: true
                        text: overview.decisionLog
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        font.family: Theme.monospace
                        color: Theme.secondaryText
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "decisionDetail"
                        Layout.fillWidth: true
                        visible: overview.decisionDetail !== ""
                        text: overview.decisionDetail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                    RowLayout {
                        spacing: 10
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "mediaSource"
                            text: overview.mediaSourceText
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        ConsoleButton {
                            objectName: "refreshMediaButton"
                            text: "刷新媒体信息"
                            font.pixelSize: Theme.caption
                            onClicked: overview.refreshMedia()
                        }
                    }
                }

                // The control card.
                ConsoleCard {
                    objectName: "controlCard"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    spacing: 12

                    RowLayout {
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            text: "电音强度"
                            font.pixelSize: Theme.body
                            font.bold: true
                            color: Theme.primaryText
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "intensityLine"
                            textFormat: Text.PlainText
                            text: overview.intensityLine
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    ConsoleSlider {
                        objectName: "intensitySlider"
                        Accessible.name: "电音强度"
                        Layout.fillWidth: true
                        from: 0
                        to: 100
                        value: overview.intensity
                        onMoved: overview.intensity = value
                    }
                    RowLayout {
                        spacing: 10
                        ConsoleSegmentedPicker {
                            objectName: "modePicker"
                            Accessible.name: "检测模式"
                            options: overview.modes
                            current: overview.detectionMode
                            onChosen: value => overview.detectionMode = value
                        }
                        ConsoleButton {
                            objectName: "pauseButton"
                            text: overview.pauseTitle
                            font.pixelSize: Theme.caption
                            onClicked: overview.togglePause()
                        }
                        ConsoleButton {
                            objectName: "floatingButton"
                            text: "显示 / 隐藏悬浮窗"
                            font.pixelSize: Theme.caption
                            onClicked: overview.toggleFloating()
                        }
                        ConsoleButton {
                            objectName: "reapplyButton"
                            text: "重申基调"
                            font.pixelSize: Theme.caption
                            onClicked: overview.reapplyKey()
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "lastMessage"
                        Layout.fillWidth: true
                        visible: overview.lastMessage !== ""
                        text: overview.lastMessage
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.orange
                    }
                }
            }
        }

        // The log panel.
        ColumnLayout {
            objectName: "logPanel"
            Layout.preferredWidth: 290
            Layout.maximumWidth: 290
            Layout.fillHeight: true
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    text: "MIDI 事件 / 日志"
                    font.pixelSize: Theme.body
                    font.bold: true
                    color: Theme.primaryText
                }
                Item {
                    Layout.fillWidth: true
                }
                AbstractButton {
                    id: clearButton
                    objectName: "clearLogButton"
                    Accessible.name: "清空"
                    implicitWidth: implicitContentWidth + 4
                    implicitHeight: implicitContentHeight + 4
                    onClicked: overview.clearLog()
                    Keys.onReturnPressed: event => { if (!event.isAutoRepeat) clearButton.clicked() }
                    Keys.onEnterPressed: event => { if (!event.isAutoRepeat) clearButton.clicked() }
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: "清空"
                        font.pixelSize: Theme.caption
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: clearButton.down ? Theme.secondaryText : Theme.primaryText
                    }
                    FocusMark {
                        targetRadius: 3
                        shown: clearButton.visualFocus
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 8
                color: Theme.withAlpha(Theme.black, 0.22)

                ListView {
                    id: logList
                    objectName: "logList"
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    topMargin: 6
                    bottomMargin: 6
                    clip: true
                    spacing: 3
                    model: logLines
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: logList.contentHeight > logList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    delegate: Text {
                        required text
                        required property bool warning
                        required property int index
                        objectName: "logLine" + index
                        textFormat: Text.PlainText
                        width: ListView.view.width - 10
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        font.pixelSize: Theme.caption
                        font.family: Theme.monospace
                        color: warning ? Theme.orange : Theme.secondaryText
                    }
                }
            }
        }
    }
}
