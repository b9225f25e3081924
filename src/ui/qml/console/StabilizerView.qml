pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The stabilizer tuning panel (embedded in the settings page): the stabilizer's live state, and a
// working copy of its configuration edited with sliders and a stepper. Only "应用" and "恢复默认"
// reach the stabilizer.
ColumnLayout {
    id: root
    objectName: "stabilizerView"

    required property AppStateModel appState

    spacing: 12

    StabilizerModel {
        id: panel
        objectName: "stabilizerModel"
        appState: root.appState
        // In view: the panel's group is open on a page of a window that is shown.
        shown: root.visible && root.Window.window !== null && root.Window.window.visible
    }

    // A metric of the live card: a label over its value.
    component Metric: ColumnLayout {
        id: metric
        required property string label
        required property string value
        spacing: 1
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            text: metric.label
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "metric_" + metric.label
            textFormat: Text.PlainText
            text: metric.value
            font.family: Theme.monospace
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: Theme.primaryText
        }
    }

    // A slider row: title and value text, the slider over the field's range on its step, the note.
    component SliderRow: ColumnLayout {
        id: row
        required property string field
        readonly property var spec: panel.specs[field]
        Layout.fillWidth: true
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: row.spec.title
                font.pixelSize: Theme.caption
                color: Theme.primaryText
            }
            Item { Layout.fillWidth: true }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "value_" + row.field
                textFormat: Text.PlainText
                text: panel.valueTexts[row.field]
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
        }
        ConsoleSlider {
            objectName: "slider_" + row.field
            Layout.fillWidth: true
            from: row.spec.from
            to: row.spec.to
            stepSize: row.spec.step
            snapMode: Slider.SnapAlways
            value: panel.draft[row.field]
            onMoved: panel.setValue(row.field, value)
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.spec.note
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }

    // A band edge: its label over its slider.
    component BandColumn: ColumnLayout {
        id: band
        required property string field
        readonly property var spec: panel.specs[field]
        Layout.fillWidth: true
        spacing: 2
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "value_" + band.field
            textFormat: Text.PlainText
            text: panel.valueTexts[band.field]
            font.pixelSize: Theme.caption
            color: Theme.primaryText
        }
        ConsoleSlider {
            objectName: "slider_" + band.field
            Layout.fillWidth: true
            from: band.spec.from
            to: band.spec.to
            stepSize: band.spec.step
            snapMode: Slider.SnapAlways
            value: panel.draft[band.field]
            onMoved: panel.setValue(band.field, value)
        }
    }

    LibraryGroupBox {
        objectName: "liveCard"
        Layout.fillWidth: true
        title: "实时状态"
        symbol: "dot.radiowaves.left.and.right"

        ColumnLayout {
            width: parent.width
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                Metric { label: "窗口样本"; value: panel.sampleCountText }
                Metric { label: "主导调"; value: panel.dominantKeyText }
                Metric { label: "占比"; value: panel.ratioText }
                Metric { label: "置信度"; value: panel.confidenceText }
                Metric { label: "静默剩余"; value: panel.silenceText }
                Item { Layout.fillWidth: true }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "hysteresisLine"
                textFormat: Text.PlainText
                visible: panel.hysteresisText !== ""
                text: panel.hysteresisText
                font.family: Theme.keyFamily
                font.pixelSize: Theme.caption
                color: Theme.ai
            }
            RowLayout {
                objectName: "distributionRow"
                Layout.fillWidth: true
                visible: panel.distribution.length > 0
                spacing: 10
                Repeater {
                    model: panel.distribution
                    Row {
                        id: entry
                        required property var modelData
                        spacing: 3
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            text: entry.modelData.key
                            font.family: Theme.keyFamily
                            font.pixelSize: Theme.caption
                            color: Theme.primaryText
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            text: entry.modelData.ratio
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    LibraryGroupBox {
        objectName: "windowCard"
        Layout.fillWidth: true
        title: "滑动窗口防抖"
        symbol: "square.stack.3d.up"

        ColumnLayout {
            width: parent.width
            spacing: 10

            SliderRow { field: "windowSeconds" }
            SliderRow { field: "dominanceRatio" }
            SliderRow { field: "minConfidence" }
            RowLayout {
                id: samplesRow
                readonly property string field: "minSamplesForLock"
                readonly property var spec: panel.specs[field]
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    text: samplesRow.spec.title
                    font.pixelSize: Theme.caption
                    color: Theme.primaryText
                }
                Item { Layout.fillWidth: true }
                // A stepper: the value, then "−" and "+" (the arrow keys step it too).
                Row {
                    id: stepper
                    objectName: "stepper_minSamplesForLock"
                    readonly property int value: panel.draft[samplesRow.field]
                    spacing: 4
                    activeFocusOnTab: true
                    Keys.onUpPressed: panel.setValue(samplesRow.field, value + samplesRow.spec.step)
                    Keys.onDownPressed: panel.setValue(samplesRow.field, value - samplesRow.spec.step)
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        horizontalAlignment: Text.AlignRight
                        text: stepper.value
                        font.pixelSize: Theme.caption
                        color: Theme.primaryText
                        // Only Tab brings the focus to the stepper (a click goes to its buttons).
                        FocusMark {
                            targetRadius: 3
                            shown: stepper.activeFocus
                        }
                    }
                    Repeater {
                        model: [["−", -1], ["+", 1]]
                        AbstractButton {
                            id: stepButton
                            required property var modelData
                            objectName: "stepper_minSamplesForLock_" + (modelData[1] < 0 ? "down" : "up")
                            Accessible.name: modelData[1] < 0 ? "减少" : "增加"
                            implicitWidth: 20
                            implicitHeight: 18
                            enabled: modelData[1] < 0 ? stepper.value > samplesRow.spec.from : stepper.value < samplesRow.spec.to
                            onClicked: panel.setValue(samplesRow.field, stepper.value + modelData[1] * samplesRow.spec.step)
                            Keys.onReturnPressed: event => { if (!event.isAutoRepeat) stepButton.clicked() }
                            Keys.onEnterPressed: event => { if (!event.isAutoRepeat) stepButton.clicked() }
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: stepButton.modelData[0]
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font.pixelSize: Theme.callout
                                color: stepButton.enabled ? Theme.primaryText : Theme.tertiaryText
                            }
                            background: Rectangle {
                                radius: 4
                                color: stepButton.down ? Theme.withAlpha(Theme.white, 0.18) : Theme.withAlpha(Theme.white, 0.08)
                                border.width: 1
                                border.color: Theme.withAlpha(Theme.white, 0.14)
                            }
                            FocusMark {
                                target: stepButton.background
                                targetRadius: 4
                                shown: stepButton.visualFocus
                            }
                        }
                    }
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: samplesRow.spec.note
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
        }
    }

    LibraryGroupBox {
        objectName: "hysteresisCard"
        Layout.fillWidth: true
        title: "迟滞锁与启动静默"
        symbol: "lock.rotation"

        ColumnLayout {
            width: parent.width
            spacing: 10

            SliderRow { field: "switchHoldSeconds" }
            SliderRow { field: "switchConfidenceMargin" }
            SliderRow { field: "startupSilenceSeconds" }
        }
    }

    LibraryGroupBox {
        objectName: "bandCard"
        Layout.fillWidth: true
        title: "分析频段（带通）"
        symbol: "waveform.path.ecg"

        ColumnLayout {
            width: parent.width
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 18
                BandColumn { field: "bandLowHz" }
                BandColumn { field: "bandHighHz" }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "频域带通：只统计带内谐波，聚焦和弦与贝斯（默认 60–500 Hz）。下限过低会被底鼓干扰，上限过高会被人声颤音干扰。"
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ConsoleButton {
            objectName: "applyButton"
            text: "应用"
            highlighted: true
            onClicked: panel.apply()
        }
        ConsoleButton {
            objectName: "restoreDefaultsButton"
            text: "恢复默认"
            onClicked: panel.restoreDefaults()
        }
        Item { Layout.fillWidth: true }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            text: "改动只影响第三级；调完立刻生效，无需重启。"
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
}
