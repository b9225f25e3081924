import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The macro-control page: what is being sent now, the one-time set-up of the workstation, the
// calibration card, the sweeps for MIDI learn and the newest log lines.
Item {
    id: root
    objectName: "macroControlView"

    required property AppStateModel appState

    MacroControlModel {
        id: macro
        objectName: "macroControlModel"
        appState: root.appState
    }
    LogLinesModel {
        id: recent
        appState: root.appState
        limit: 10
    }

    ScrollView {
        id: scroll
        objectName: "macroScroll"
        anchors.fill: parent
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth

        ColumnLayout {
            x: 4
            width: scroll.availableWidth - 8 - 10
            spacing: 16

            // Header.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    text: "宏控制输出"
                    font.pixelSize: Theme.title
                    font.bold: true
                    color: Theme.primaryText
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "基调 → 两条 CC → Studio One 宏旋钮 → 插件 Key / Scale。"
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: keyText.implicitHeight
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        id: keyText
                        objectName: "macroKey"
                        textFormat: Text.PlainText
                        text: macro.currentKeyText
                        font.family: Theme.keyFamily
                        font.pixelSize: Theme.largeKeyLabel
                        font.bold: true
                        color: Theme.primaryText
                    }
                    // On the key's baseline.
                    Row {
                        anchors.right: parent.right
                        y: keyText.baselineOffset - statusText.baselineOffset
                        spacing: 6
                        Rectangle {
                            objectName: "macroStatusDot"
                            anchors.verticalCenter: statusText.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: Theme.named(macro.statusDotColor)
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            id: statusText
                            objectName: "macroStatusText"
                            textFormat: Text.PlainText
                            text: macro.statusText
                            font.pixelSize: Theme.caption
                            color: Theme.primaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "macroConfidence"
                            textFormat: Text.PlainText
                            text: macro.confidenceText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            ConsoleGroupBox {
                objectName: "outputCard"
                Layout.fillWidth: true
                title: "正在发送"
                symbol: "dial.min"

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    spacing: 12

                    MacroValueTile {
                        objectName: "rootTile"
                        title: "Root"
                        value: macro.rootCCValue
                        detail: macro.rootDetail
                    }
                    MacroValueTile {
                        objectName: "scaleTile"
                        visible: macro.showsScaleTile
                        title: "Scale"
                        value: macro.scaleCCValue
                        detail: macro.scaleDetail
                    }
                    ColumnLayout {
                        spacing: 6
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            text: "通道"
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "channelText"
                            textFormat: Text.PlainText
                            text: macro.channelText
                            font.pixelSize: Theme.body
                            font.weight: Font.Medium
                            font.family: Theme.monospace
                            color: Theme.primaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "calibrationText"
                            textFormat: Text.PlainText
                            visible: macro.lastCalibrationValue !== ""
                            text: macro.lastCalibrationValue
                            font.family: Theme.keyFamily
                            font.pixelSize: Theme.caption
                            color: Theme.cyan
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    ColumnLayout {
                        spacing: 2
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "intensityTitle"
                            textFormat: Text.PlainText
                            Layout.alignment: Qt.AlignRight
                            text: macro.intensityTitle
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "intensityValue"
                            textFormat: Text.PlainText
                            Layout.alignment: Qt.AlignRight
                            text: macro.intensityValue
                            font.pixelSize: Theme.subtitle
                            font.weight: Font.DemiBold
                            font.family: Theme.monospace
                            color: Theme.orange
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "intensityPercent"
                            textFormat: Text.PlainText
                            Layout.alignment: Qt.AlignRight
                            text: macro.intensityPercent
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            ConsoleGroupBox {
                objectName: "setupCard"
                Layout.fillWidth: true
                title: "Studio One 侧一次性配置"
                symbol: "checklist"

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    spacing: 6
                    Repeater {
                        model: macro.setupSteps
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
                                Layout.preferredWidth: 18
                                Layout.alignment: Qt.AlignTop
                                text: (stepRow.index + 1) + "."
                                font.pixelSize: Theme.caption
                                color: Theme.cyan
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                objectName: "setupStep" + stepRow.index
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
                objectName: "calibrationGroup"
                Layout.fillWidth: true
                title: "校准（换插件或档位数不同时才需要动）"
                symbol: "slider.horizontal.3"

                MacroCalibrationCard {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    appState: root.appState
                }
            }

            // Actions.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    ConsoleProminentButton {
                        objectName: "reapplyKeyButton"
                        text: "重申当前基调"
                        font.pixelSize: Theme.caption
                        onClicked: macro.reapplyKey()
                    }
                    ConsoleButton {
                        objectName: "sweepRootButton"
                        text: macro.sweepRootTitle
                        font.pixelSize: Theme.caption
                        onClicked: macro.sweepRoot()
                    }
                    ConsoleButton {
                        objectName: "sweepScaleButton"
                        text: macro.sweepScaleTitle
                        font.pixelSize: Theme.caption
                        onClicked: macro.sweepScale()
                    }
                    ConsoleButton {
                        objectName: "macroPauseButton"
                        text: macro.pauseTitle
                        font.pixelSize: Theme.caption
                        onClicked: macro.togglePause()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
                ConsoleButton {
                    objectName: "sweepIntensityButton"
                    text: macro.sweepIntensityTitle
                    font.pixelSize: Theme.caption
                    onClicked: macro.sweepIntensity()
                }
            }

            ConsoleGroupBox {
                objectName: "logCard"
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                title: "最近发送"
                symbol: "list.bullet.rectangle"

                ListView {
                    id: recentList
                    objectName: "recentList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 110
                    Layout.leftMargin: 6
                    Layout.rightMargin: 6
                    topMargin: 6
                    bottomMargin: 6
                    clip: true
                    spacing: 3
                    model: recent
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: recentList.contentHeight > recentList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    delegate: Text {
                        required text
                        required property bool warning
                        required property int index
                        objectName: "recentLine" + index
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
