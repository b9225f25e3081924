import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The calibration card of the macro-control page: controller numbers, channel and ranges, the
// plug-in's scale list, the per-pitch-class fine tuning and the Major/Minor values. Every control
// edits the stored mapping through the state at once.
ColumnLayout {
    id: card
    objectName: "calibrationCard"

    required property AppStateModel appState

    spacing: 12

    MacroCalibrationModel {
        id: calibration
        objectName: "calibrationModel"
        appState: card.appState
    }

    // A stepper of the card: the title above the value, at least 96 points wide.
    component CalibrationStepper: ConsoleStepper {
        required property string key
        required property MacroCalibrationModel model
        objectName: "calibration_" + key
        stacked: true
        minimumWidth: 96
        valueFont: Qt.font({family: Theme.monospace, pixelSize: Theme.callout})
        value: model.fields[key]?.value ?? 0
        from: model.fields[key]?.min ?? 0
        to: model.fields[key]?.max ?? 127
        onStepped: delta => model.step(key, delta)
        onEntered: value => model.set(key, value)
    }

    // A button without a bezel ("−", "＋").
    component BorderlessButton: AbstractButton {
        id: borderless
        implicitWidth: 16
        implicitHeight: 16
        focusPolicy: Qt.NoFocus
        contentItem: Text {
            textFormat: Text.PlainText
            text: borderless.text
            font.pixelSize: Theme.footnote
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: borderless.down ? Theme.secondaryText : Theme.primaryText
        }
    }

    RowLayout {
        spacing: 16
        CalibrationStepper { key: "rootCC"; model: calibration; text: "Root CC" }
        CalibrationStepper { key: "scaleCC"; model: calibration; text: "Scale CC" }
        CalibrationStepper { key: "channel"; model: calibration; text: "通道" }
        CalibrationStepper { key: "rootSteps"; model: calibration; text: "档位数" }
    }

    RowLayout {
        spacing: 16
        CalibrationStepper { key: "rootLow"; model: calibration; text: "低档 CC" }
        CalibrationStepper { key: "rootHigh"; model: calibration; text: "高档 CC" }
        ConsoleCheckBox {
            objectName: "sendScaleToggle"
            text: "同时发 Scale"
            font.pixelSize: Theme.caption
            checked: calibration.sendScale
            onToggled: calibration.setSendScale(checked)
        }
        ConsoleCheckBox {
            objectName: "broadcastToggle"
            text: "16 通道广播（备选）"
            font.pixelSize: Theme.caption
            checked: calibration.broadcastAllChannels
            onToggled: calibration.broadcastAllChannels = checked
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    RowLayout {
        spacing: 16
        ColumnLayout {
            Layout.alignment: Qt.AlignBottom
            spacing: 2
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: "修音插件"
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            ConsoleComboBox {
                objectName: "pluginPicker"
                Layout.preferredWidth: 200
                font.pixelSize: Theme.caption
                model: calibration.pluginChoices
                currentIndex: calibration.pluginIndex
                onActivated: index => calibration.choosePlugin(index)
            }
        }
        CalibrationStepper {
            Layout.alignment: Qt.AlignBottom
            visible: calibration.showsScaleSteps
            key: "scaleSteps"
            model: calibration
            text: "调式总数"
        }
        CalibrationStepper {
            Layout.alignment: Qt.AlignBottom
            key: "scaleLow"
            model: calibration
            text: "Scale 低档"
        }
        CalibrationStepper {
            Layout.alignment: Qt.AlignBottom
            key: "scaleHigh"
            model: calibration
            text: "Scale 高档"
        }
        ConsoleButton {
            objectName: "recalculateButton"
            Layout.alignment: Qt.AlignBottom
            text: "重算"
            font.pixelSize: Theme.caption
            onClicked: calibration.recalculate()
        }
        Item {
            Layout.fillWidth: true
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: "音级微调：对着插件界面把每档拨到正确音名，改过的优先于公式。"
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }

    GridLayout {
        objectName: "pitchClassGrid"
        Layout.fillWidth: true
        columns: 6
        columnSpacing: 6
        rowSpacing: 6

        Repeater {
            model: calibration.cells
            Rectangle {
                id: cell
                required property PitchClassCell modelData
                required property int index
                objectName: "cell" + index
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                Layout.preferredWidth: 10
                implicitHeight: cellColumn.implicitHeight + 8
                radius: 7
                color: Theme.withAlpha(Theme.white, modelData.overridden ? 0.09 : 0.04)

                Connections {
                    target: cell.modelData
                    function onChanged() { if (hover.hovered) HoverHelp.show(cell, cell.modelData.help) }
                }

                ColumnLayout {
                    id: cellColumn
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "cellName" + cell.index
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignHCenter
                        text: cell.modelData.name
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        font.family: Theme.monospace
                        color: cell.modelData.overridden ? Theme.orange : Theme.secondaryText
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 2
                        BorderlessButton {
                            objectName: "cellDown" + cell.index
                            text: "−"
                            onClicked: cell.modelData.adjust(-1)
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "cellValue" + cell.index
                            textFormat: Text.PlainText
                            Layout.minimumWidth: 24
                            horizontalAlignment: Text.AlignHCenter
                            text: cell.modelData.value
                            font.pixelSize: Theme.footnote
                            font.family: Theme.monospace
                            color: Theme.primaryText
                        }
                        BorderlessButton {
                            objectName: "cellUp" + cell.index
                            text: "＋"
                            onClicked: cell.modelData.adjust(1)
                        }
                    }
                }

                HoverHandler {
                    id: hover
                    onHoveredChanged: hovered ? HoverHelp.show(cell, cell.modelData.help) : HoverHelp.hide(cell)
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: if (cell.modelData.overridden) restoreMenu.popup()
                }
                Menu {
                    id: restoreMenu
                    objectName: "cellMenu" + cell.index
                    MenuItem {
                        objectName: "cellRestore" + cell.index
                        text: "恢复公式换算"
                        font.pixelSize: Theme.body
                        // Neither a check mark nor a submenu arrow (the style draws them as bitmaps).
                        indicator: null
                        arrow: null
                        onTriggered: cell.modelData.restoreFormula()
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            text: "Scale 档位"
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
        RowLayout {
            spacing: 2
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: "Major"
                font.pixelSize: Theme.footnote
                font.family: Theme.monospace
                color: Theme.primaryText
            }
            BorderlessButton {
                objectName: "majorDown"
                text: "−"
                onClicked: calibration.adjustScale(true, -1)
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "majorValue"
                textFormat: Text.PlainText
                Layout.minimumWidth: 24
                horizontalAlignment: Text.AlignHCenter
                text: calibration.majorValue
                font.pixelSize: Theme.footnote
                font.family: Theme.monospace
                color: Theme.primaryText
            }
            BorderlessButton {
                objectName: "majorUp"
                text: "＋"
                onClicked: calibration.adjustScale(true, 1)
            }
        }
        RowLayout {
            spacing: 2
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: "Minor"
                font.pixelSize: Theme.footnote
                font.family: Theme.monospace
                color: Theme.primaryText
            }
            BorderlessButton {
                objectName: "minorDown"
                text: "−"
                onClicked: calibration.adjustScale(false, -1)
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "minorValue"
                textFormat: Text.PlainText
                Layout.minimumWidth: 24
                horizontalAlignment: Text.AlignHCenter
                text: calibration.minorValue
                font.pixelSize: Theme.footnote
                font.family: Theme.monospace
                color: Theme.primaryText
            }
            BorderlessButton {
                objectName: "minorUp"
                text: "＋"
                onClicked: calibration.adjustScale(false, 1)
            }
        }
        Item {
            Layout.fillWidth: true
        }
        ConsoleButton {
            objectName: "clearOverridesButton"
            text: "清除全部音级校准"
            font.pixelSize: Theme.caption
            onClicked: calibration.clearAllRootOverrides()
        }
    }
}
