pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The settings page: the floating panel, detection and demonstration mode, the stabilizer tuning
// panel in a collapsed group, and the virtual MIDI source's name. Every control but the name acts
// at once through the application state; the name is applied by its own button.
Item {
    id: root
    objectName: "settingsView"

    required property AppStateModel appState

    implicitWidth: 852
    implicitHeight: 600

    SettingsModel {
        id: settings
        objectName: "settingsModel"
        appState: root.appState
        // In view: this page is the current tab of a window that is shown. Each time it comes into
        // view the name field drops what was typed and not applied.
        shown: root.visible && root.Window.window !== null && root.Window.window.visible
        onSourceNameReset: name => nameField.text = name
    }

    ScrollView {
        id: scroller
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            x: 4
            width: scroller.availableWidth - 8
            spacing: 18

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: "设置"
                font.pixelSize: Theme.title
                font.bold: true
                color: Theme.primaryText
            }

            // ---- floating panel ----
            LibraryGroupBox {
                objectName: "panelGroup"
                Layout.fillWidth: true
                Layout.rightMargin: 8
                title: "悬浮窗"
                symbol: "macwindow.on.rectangle"
                contentPadding: 8

                ColumnLayout {
                    width: parent.width
                    spacing: 10

                    ConsoleSwitch {
                        objectName: "alwaysOnTopSwitch"
                        text: "常驻屏幕顶层"
                        font.pixelSize: Theme.body
                        checked: settings.isAlwaysOnTop
                        onToggled: settings.isAlwaysOnTop = checked
                    }
                    ConsoleSwitch {
                        objectName: "floatingVisibleSwitch"
                        text: "显示悬浮窗"
                        font.pixelSize: Theme.body
                        checked: settings.isFloatingVisible
                        onToggled: settings.setFloatingVisible(checked)
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            Layout.preferredWidth: 70
                            text: "透明度"
                            font.pixelSize: Theme.body
                            color: Theme.primaryText
                        }
                        ConsoleSlider {
                            objectName: "opacitySlider"
                            Accessible.name: "透明度"
                            Layout.fillWidth: true
                            from: 0.35
                            to: 1.0
                            // One point of the percentage shown beside it.
                            keyStep: 0.01
                            value: settings.opacity
                            onMoved: settings.opacity = value
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "opacityText"
                            textFormat: Text.PlainText
                            Layout.preferredWidth: 42
                            horizontalAlignment: Text.AlignHCenter
                            text: settings.opacityText
                            font.pixelSize: Theme.caption
                            color: Theme.primaryText
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: "Super+Alt+K 显示 / 隐藏；拖拽背景移动，位置自动保存，跨工作区可见。"
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }

            // ---- detection ----
            LibraryGroupBox {
                objectName: "detectionGroup"
                Layout.fillWidth: true
                Layout.rightMargin: 8
                title: "检测"
                symbol: "waveform"
                contentPadding: 8

                ColumnLayout {
                    width: parent.width
                    spacing: 10

                    // A segmented picker; its label "检测模式" is not shown.
                    ConsoleSegmentedPicker {
                        objectName: "settingsModePicker"
                        Accessible.name: "检测模式"
                        options: settings.detectionModes
                        current: settings.detectionMode
                        fontSize: Theme.body
                        onChosen: value => settings.detectionMode = value
                    }
                    ConsoleSwitch {
                        objectName: "demoModeSwitch"
                        text: "演示模式（模拟检测，无权限时调试 UI）"
                        font.pixelSize: Theme.body
                        checked: settings.demoMode
                        onToggled: settings.demoMode = checked
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: "AI 实时输入需「默认输入设备」（麦克风）；伴奏播放器优先 PulseAudio 监视源的系统音频（需默认输出设备的「monitor」），失败自动降级回环虚拟声卡。"
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }

            // ---- stabilizer tuning ----
            LibraryGroupBox {
                objectName: "tuningGroup"
                Layout.fillWidth: true
                Layout.rightMargin: 8
                title: "AI 分析调参"
                symbol: "waveform.badge.magnifyingglass"
                contentPadding: 8

                ColumnLayout {
                    width: parent.width
                    spacing: 8

                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        text: "一般不用动。AI 抢锁太快、切歌乱跳时才需要调。"
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                    LibraryDisclosure {
                        objectName: "tuningDisclosure"
                        Layout.fillWidth: true
                        title: "展开参数"
                        titleSize: Theme.caption
                        contentTopPadding: 8

                        StabilizerView {
                            Layout.fillWidth: true
                            appState: root.appState
                        }
                    }
                }
            }

            // ---- virtual MIDI source ----
            LibraryGroupBox {
                objectName: "sourceGroup"
                Layout.fillWidth: true
                Layout.rightMargin: 8
                Layout.bottomMargin: 8
                title: "虚拟 MIDI 源"
                symbol: "cable.connector"
                contentPadding: 8

                ColumnLayout {
                    width: parent.width
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        ConsoleTextField {
                            id: nameField
                            objectName: "sourceNameField"
                            Layout.fillWidth: true
                            placeholderText: "虚拟源名称"
                            font.pixelSize: Theme.body
                        }
                        ConsoleButton {
                            objectName: "applySourceNameButton"
                            text: "应用并重建"
                            font.pixelSize: Theme.body
                            onClicked: settings.applySourceName(nameField.text)
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "setupHint"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: settings.setupHint
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                    ConsoleButton {
                        objectName: "reassertButton"
                        text: "立即重申基调与强度"
                        font.pixelSize: Theme.body
                        onClicked: settings.reassertKeyAndIntensity()
                    }
                }
            }
        }
    }
}
