import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The MIDI mapping editor. It edits a working copy of the whole mapping, loaded from the state
// each time the page comes into view; edits reach the output and the settings only through
// "保存映射". The 16-channel broadcast switch acts on the state at once.
Item {
    id: root
    objectName: "mappingEditorView"

    required property AppStateModel appState

    MappingEditorModel {
        id: editor
        objectName: "mappingEditorModel"
        appState: root.appState
        // In view: this page is the current tab of a window that is shown. Each time it comes into
        // view the working copy becomes the stored mapping.
        shown: root.visible && root.Window.window !== null && root.Window.window.visible
    }

    // A stepper of the working copy: "Root CC 编号 20" and the arrows.
    component DraftStepper: ConsoleStepper {
        required property string key
        required property MappingEditorModel model
        objectName: "editor_" + key
        text: model.fields[key]?.text ?? ""
        suffix: model.fields[key]?.suffix ?? ""
        value: model.fields[key]?.value ?? 0
        from: model.fields[key]?.min ?? 0
        to: model.fields[key]?.max ?? 127
        enabled: model.fields[key]?.enabled ?? true
        onStepped: delta => model.step(key, delta)
        onEntered: value => model.set(key, value)
    }

    component CaptionSwitch: ConsoleSwitch {
        font.pixelSize: Theme.caption
        padding: 0
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroll
            objectName: "editorScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            contentWidth: availableWidth

            ColumnLayout {
                x: 4
                width: scroll.availableWidth - 8 - 10
                spacing: 18

                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.topMargin: 6
                    text: "MIDI 输出映射"
                    font.pixelSize: Theme.title
                    font.bold: true
                    color: Theme.primaryText
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "基调 → Root / Scale 两条 CC → Studio One 宏控制器的两个旋钮；强度 → 独立一条 CC。"
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }

                ConsoleGroupBox {
                    objectName: "macroSection"
                    Layout.fillWidth: true
                    title: "基调 → 宏控制旋钮"
                    symbol: "dial.min"

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 8
                        spacing: 10

                        RowLayout {
                            spacing: 18
                            DraftStepper { key: "rootCC"; model: editor }
                            DraftStepper { key: "scaleCC"; model: editor }
                            DraftStepper { key: "channel"; model: editor }
                        }
                        CaptionSwitch {
                            objectName: "broadcastSwitch"
                            text: "16 通道广播（备选；打开后 MIDI 学习会看到 16 个重复旋钮）"
                            checked: editor.broadcastAllChannels
                            onToggled: editor.broadcastAllChannels = checked
                        }
                        RowLayout {
                            spacing: 18
                            DraftStepper { key: "rootLow"; model: editor }
                            DraftStepper { key: "rootHigh"; model: editor }
                            DraftStepper { key: "rootSteps"; model: editor }
                        }
                        CaptionSwitch {
                            objectName: "sendScaleSwitch"
                            text: "同时发送 Scale（关掉则只驱动 Root 旋钮）"
                            checked: editor.sendScale
                            onToggled: editor.setSendScale(checked)
                        }
                        RowLayout {
                            spacing: 18
                            DraftStepper { key: "scaleSteps"; model: editor }
                            DraftStepper { key: "scaleLow"; model: editor }
                            DraftStepper { key: "scaleHigh"; model: editor }
                        }
                        RowLayout {
                            spacing: 18
                            DraftStepper { key: "majorValue"; model: editor }
                            DraftStepper { key: "minorValue"; model: editor }
                        }
                        RowLayout {
                            spacing: 18
                            DraftStepper { key: "repeatCount"; model: editor }
                            DraftStepper { key: "repeatGapMs"; model: editor }
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: "档位数 = 宏旋钮在插件参数上跨过的档位（Auto-Tune / WavesTune 的 Key 都是 12）。调式参数总数填插件 Scale 列表的实际条目数，CC 行程按它等分，Major / Minor 自动取第 2 / 第 3 段，个别档位对不上再到「宏控制」页用 ± 微调。"
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }

                ConsoleGroupBox {
                    objectName: "intensitySection"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 6
                    title: "电音强度 0-100% → CC 0-127"
                    symbol: "slider.horizontal.below.rectangle"

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 8
                        spacing: 10

                        RowLayout {
                            spacing: 18
                            DraftStepper { key: "intensityCC"; model: editor }
                            DraftStepper { key: "intensityChannel"; model: editor }
                        }
                        RowLayout {
                            spacing: 18
                            DraftStepper { key: "zeroPercentValue"; model: editor }
                            DraftStepper { key: "hundredPercentValue"; model: editor }
                        }
                        CaptionSwitch {
                            objectName: "invertSwitch"
                            text: "反转映射"
                            checked: editor.invert
                            onToggled: editor.setInvert(checked)
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "intensityPreview"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: editor.preview
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            implicitHeight: 1
            color: Theme.separator
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "saveNote"
                textFormat: Text.PlainText
                text: "修改后需保存才会生效"
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Item {
                Layout.fillWidth: true
            }
            ConsoleButton {
                objectName: "resetButton"
                text: "重置为默认"
                onClicked: editor.resetToDefaults()
            }
            ConsoleProminentButton {
                objectName: "saveButton"
                text: "保存映射"
                onClicked: editor.save()
            }
        }
    }
}
