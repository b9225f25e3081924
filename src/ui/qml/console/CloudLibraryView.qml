pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The cloud library page: the connection to the cloud table and its settings, the full refresh
// and clearing of the local mirror, a search of the mirror, the manual records with deletion and
// the cached analysis results with clear-all. Everything shown comes from the application state
// through the page's model; every action is one of the state's operations.
Item {
    id: root
    objectName: "cloudLibraryView"

    required property AppStateModel appState

    implicitWidth: 852
    implicitHeight: 600

    CloudLibraryModel {
        id: cloud
        objectName: "cloudLibraryModel"
        appState: root.appState
        // In view: this page is the current tab of a window that is shown.
        shown: root.visible && root.Window.window !== null && root.Window.window.visible
        onSecretDraftReset: text => secretField.text = text
    }

    ScrollView {
        id: scroller
        objectName: "cloudScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 16

            // ---- header ----
            RowLayout {
                Layout.fillWidth: true
                Layout.rightMargin: 12
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "cloudTitle"
                        textFormat: Text.PlainText
                        text: "云端曲库"
                        font.pixelSize: Theme.title
                        font.bold: true
                        color: Theme.primaryText
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        text: "启动时自动同步；切歌只查本地，不联网。"
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Item { Layout.fillWidth: true }
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 3
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "cachedCount"
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignRight
                        text: cloud.cachedCountText
                        font.pixelSize: Theme.caption
                        color: cloud.libraryProblem !== "" ? Theme.orange : Theme.primaryText
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "lastSync"
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignRight
                        visible: cloud.lastSyncText !== ""
                        text: cloud.lastSyncText
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }

            // ---- connection ----
            LibraryGroupBox {
                objectName: "connectionCard"
                Layout.fillWidth: true
                Layout.rightMargin: 12
                title: "云端数据库"
                symbol: "tablecells"

                ColumnLayout {
                    width: parent.width
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Rectangle {
                            objectName: "connectionDot"
                            implicitWidth: 7
                            implicitHeight: 7
                            radius: 3.5
                            color: cloud.connected ? Theme.green : Theme.orange
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "connectionStatus"
                            textFormat: Text.PlainText
                            text: cloud.connectionText
                            font.pixelSize: Theme.caption
                            color: Theme.primaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "statusTime"
                            textFormat: Text.PlainText
                            visible: cloud.statusTimeText !== ""
                            text: cloud.statusTimeText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        ConsoleButton {
                            objectName: "testButton"
                            text: cloud.testButtonText
                            font.pixelSize: Theme.caption
                            enabled: !cloud.isTesting
                            onClicked: cloud.testConnection()
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "lastError"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: cloud.lastError !== ""
                        text: cloud.lastError
                        wrapMode: Text.Wrap
                        maximumLineCount: Theme.messageLines
                        elide: Text.ElideRight
                        font.pixelSize: Theme.caption
                        color: Theme.orange
                    }
                    TextEdit {
                        id: syncReport
                        objectName: "syncReport"
                        textFormat: TextEdit.PlainText
                        Layout.fillWidth: true
                        // A report of many lines shows its first few; all of it can still be selected.
                        Layout.maximumHeight: Math.ceil(reportMetrics.lineSpacing * Theme.messageLines)
                        clip: true
                        visible: cloud.syncReport !== ""
                        text: cloud.syncReport
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: Theme.monospace
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                        selectionColor: Theme.blue

                        FontMetrics {
                            id: reportMetrics
                            font: syncReport.font
                        }
                    }

                    LibraryDisclosure {
                        objectName: "advancedSettings"
                        Layout.fillWidth: true
                        title: "高级设置"
                        titleSize: Theme.caption

                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            text: "只显示你改过的项，空着就用内置值。"
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                Layout.preferredWidth: 56
                                text: "App ID"
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                            ConsoleTextField {
                                objectName: "appIDField"
                                Layout.fillWidth: true
                                placeholderText: "内置"
                                font.family: Theme.monospace
                                font.pixelSize: Theme.caption
                                text: cloud.appIDDraft
                                onTextEdited: cloud.appIDDraft = text
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                Layout.preferredWidth: 56
                                text: "Secret"
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                            // What is typed is never shown; the page keeps no copy of it.
                            ConsoleTextField {
                                id: secretField
                                objectName: "secretField"
                                Layout.fillWidth: true
                                placeholderText: "内置"
                                font.family: Theme.monospace
                                font.pixelSize: Theme.caption
                                echoMode: TextInput.Password
                                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                                onTextEdited: cloud.setSecretDraft(text)
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                Layout.preferredWidth: 56
                                text: "表格"
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                            ConsoleTextField {
                                objectName: "linkField"
                                Layout.fillWidth: true
                                placeholderText: "内置"
                                font.family: Theme.monospace
                                font.pixelSize: Theme.caption
                                text: cloud.linkDraft
                                onTextEdited: cloud.linkDraft = text
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                Layout.preferredWidth: 56
                                text: "数据表"
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                            ConsoleTextField {
                                objectName: "tableField"
                                Layout.preferredWidth: 180
                                placeholderText: "内置"
                                font.family: Theme.monospace
                                font.pixelSize: Theme.caption
                                text: cloud.tableDraft
                                onTextEdited: cloud.tableDraft = text
                            }
                            Item { Layout.fillWidth: true }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            ConsoleButton {
                                objectName: "saveOverridesButton"
                                text: "保存"
                                font.pixelSize: Theme.caption
                                onClicked: cloud.saveOverrides()
                            }
                            ConsoleButton {
                                objectName: "restoreOverridesButton"
                                text: "恢复内置"
                                font.pixelSize: Theme.caption
                                onClicked: cloud.clearOverrides()
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                }
            }

            // ---- sync ----
            LibraryGroupBox {
                objectName: "syncCard"
                Layout.fillWidth: true
                Layout.rightMargin: 12
                title: "同步"
                symbol: "arrow.triangle.2.circlepath"

                ColumnLayout {
                    width: parent.width
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        ConsoleButton {
                            objectName: "refreshButton"
                            text: "全量刷新"
                            font.pixelSize: Theme.caption
                            onClicked: cloud.fullRefresh()
                        }
                        ConsoleButton {
                            objectName: "clearCloudButton"
                            text: "清空云端缓存"
                            font.pixelSize: Theme.caption
                            onClicked: cloud.clearCloudCache()
                        }
                        // The line takes the rest of the row, right-aligned; a long one (skipped
                        // records and why) wraps there.
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "syncProgress"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.Wrap
                            maximumLineCount: Theme.messageLines
                            elide: Text.ElideRight
                            visible: cloud.syncProgress !== ""
                            text: cloud.syncProgress
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        text: "在云端改过调性或来源，点「全量刷新」才会同步过来。"
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }

            // ---- search ----
            LibraryGroupBox {
                objectName: "searchCard"
                Layout.fillWidth: true
                Layout.rightMargin: 12
                title: "曲库搜索"
                symbol: "magnifyingglass"

                ColumnLayout {
                    width: parent.width
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        ConsoleTextField {
                            objectName: "searchField"
                            Layout.fillWidth: true
                            placeholderText: "输入歌名或歌手，例如：月亮代表我的心 / 邓丽君"
                            font.pixelSize: Theme.caption
                            text: cloud.query
                            onTextEdited: cloud.query = text
                            onAccepted: cloud.search()
                        }
                        ConsoleButton {
                            objectName: "searchButton"
                            text: "搜索"
                            font.pixelSize: Theme.caption
                            onClicked: cloud.search()
                        }
                        ConsoleButton {
                            objectName: "listAllButton"
                            text: "列出全部"
                            font.pixelSize: Theme.caption
                            onClicked: cloud.listAll()
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "mirrorEmptyNote"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: cloud.mirrorEmpty
                        // A library that cannot be opened is not an empty one.
                        text: cloud.libraryProblem !== "" ? cloud.libraryProblem : "本地缓存为空。先点上方「全量刷新」。"
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: cloud.libraryProblem !== "" ? Theme.orange : Theme.secondaryText
                    }
                    ColumnLayout {
                        objectName: "cloudTable"
                        Layout.fillWidth: true
                        visible: !cloud.mirrorEmpty
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            spacing: 0
                            Repeater {
                                model: [["歌名", -1], ["歌手", 130], ["基调", 80], ["更新时间", 130]]
                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    textFormat: Text.PlainText
                                    required property var modelData
                                    Layout.fillWidth: modelData[1] < 0
                                    Layout.preferredWidth: modelData[1] < 0 ? -1 : modelData[1]
                                    text: modelData[0]
                                    font.pixelSize: Theme.caption
                                    font.weight: Font.DemiBold
                                    color: Theme.secondaryText
                                }
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Theme.separator
                        }
                        Repeater {
                            objectName: "cloudRows"
                            model: cloud.cloudRows
                            CloudLibraryRow {}
                        }
                    }
                }
            }

            // ---- manual records ----
            LibraryGroupBox {
                objectName: "manualCard"
                Layout.fillWidth: true
                Layout.rightMargin: 12
                title: "手动记录（最高优先）"
                symbol: "hand.point.up.left.fill"

                ColumnLayout {
                    width: parent.width
                    spacing: 6

                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "manualEmptyNote"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: cloud.manualRows.count === 0
                        // A library that cannot be opened is not an empty one.
                        text: cloud.libraryProblem !== "" ? cloud.libraryProblem : "暂无。在悬浮窗点「手动更正基调」即会记录。"
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: cloud.libraryProblem !== "" ? Theme.orange : Theme.secondaryText
                    }
                    Repeater {
                        objectName: "manualRows"
                        model: cloud.manualRows
                        ManualRecordRow {
                            id: manualRow
                            onDeleteRequested: cloud.deleteManualRecord(manualRow.rowId)
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "manualTotal"
                        textFormat: Text.PlainText
                        visible: cloud.libraryProblem === ""
                        text: cloud.manualTotalText
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }

            // ---- analysis cache ----
            LibraryGroupBox {
                objectName: "autoCard"
                Layout.fillWidth: true
                Layout.rightMargin: 12
                Layout.bottomMargin: 16
                title: "AI 自动缓存（最低优先）"
                symbol: "waveform"

                ColumnLayout {
                    width: parent.width
                    spacing: 6

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            text: "AI 稳定输出后自动记录，下次同一首歌秒出。"
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        ConsoleButton {
                            id: clearAutoButton
                            objectName: "clearAutoButton"
                            Accessible.name: "清空"
                            flat: true
                            padding: 2
                            enabled: cloud.canClearAuto
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: "清空"
                                font.pixelSize: Theme.caption
                                color: clearAutoButton.enabled ? Theme.blue : Theme.tertiaryText
                            }
                            background: Item {}
                            onClicked: cloud.clearAutoCache()
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "autoEmptyNote"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: cloud.autoRows.count === 0
                        // A library that cannot be opened is not an empty one.
                        text: cloud.libraryProblem !== "" ? cloud.libraryProblem : "暂无记录。"
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: cloud.libraryProblem !== "" ? Theme.orange : Theme.secondaryText
                    }
                    Repeater {
                        objectName: "autoRows"
                        model: cloud.autoRows
                        AutoCacheRow {}
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "autoTotal"
                        textFormat: Text.PlainText
                        visible: cloud.libraryProblem === ""
                        text: cloud.autoTotalText
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }
}
