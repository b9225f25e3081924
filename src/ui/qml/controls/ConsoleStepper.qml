import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Kadenzo

// A stepper with its label: the text, the value and the suffix in a line ("Root CC 编号 20"), or
// with `stacked` the text above the value; then the up and down arrows. Each click of an arrow (or
// the Up/Down key in the value) asks for one step; the value can also be typed, and a typed text
// that is not a whole number within from…to is refused with a hint beside the arrows. A value
// outside the range (as stored) is shown as it is, with a quiet note of the range; it is not an
// error (a step brings it into the range). Tab reaches the value like any text field, with the
// focus mark. The stepper asks; its owner changes `value`.
FocusScope {
    id: stepper

    property string text
    property string suffix
    property int value
    property int from: 0
    property int to: 127
    property bool stacked: false
    property real minimumWidth: 0
    property font valueFont: Qt.font({pixelSize: Theme.caption})
    // What the typed text lacks; "" while it is acceptable.
    property string problem: ""
    readonly property bool inRange: value >= from && value <= to

    signal stepped(int delta)
    signal entered(int value)

    implicitWidth: Math.max(minimumWidth, row.implicitWidth)
    implicitHeight: row.implicitHeight
    opacity: enabled ? 1 : 0.45

    function showValue() {
        input.text = String(value)
        problem = ""
    }
    function commit() {
        problem = Texts.stepperProblem(input.text, from, to)
        if (problem === "" && Texts.stepperValue(input.text) !== value) entered(Texts.stepperValue(input.text))
    }

    onValueChanged: showValue()
    Component.onCompleted: showValue()

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        GridLayout {
            flow: stepper.stacked ? GridLayout.TopToBottom : GridLayout.LeftToRight
            rows: stepper.stacked ? 2 : 1
            columnSpacing: 0
            rowSpacing: 0

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: stepper.objectName + "Text"
                textFormat: Text.PlainText
                text: stepper.text
                font.pixelSize: stepper.stacked ? Theme.caption : Theme.caption
                color: stepper.stacked ? Theme.secondaryText : Theme.primaryText
            }
            RowLayout {
                spacing: 0
                // A text field without a box, as wide as its text.
                T.TextField {
                    // Named by the stepper's label for a screen reader.
                    Accessible.name: stepper.text
                    id: input
                    objectName: stepper.objectName + "Input"
                    implicitWidth: Math.ceil(contentWidth)
                    implicitHeight: Math.ceil(contentHeight)
                    focus: true
                    selectByMouse: true
                    font: stepper.valueFont
                    color: stepper.problem !== "" ? Theme.red : Theme.primaryText
                    selectionColor: Theme.blue
                    onTextEdited: stepper.problem = Texts.stepperProblem(text, stepper.from, stepper.to)
                    onAccepted: stepper.commit()
                    onActiveFocusChanged: if (!activeFocus) stepper.showValue()
                    Keys.onUpPressed: stepper.stepped(1)
                    Keys.onDownPressed: stepper.stepped(-1)
                    Keys.onEscapePressed: stepper.showValue()

                    FocusMark {
                        targetRadius: 2
                        shown: input.activeFocus && Theme.keyboardFocusReason(input.focusReason)
                    }
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: stepper.objectName + "Suffix"
                    textFormat: Text.PlainText
                    visible: stepper.suffix !== ""
                    text: stepper.suffix
                    font.pixelSize: Theme.caption
                    color: Theme.primaryText
                }
            }
        }

        // The arrows.
        Rectangle {
            implicitWidth: 15
            implicitHeight: 20
            radius: 4
            color: Theme.controlBackground
            border.width: 1
            border.color: Theme.withAlpha(Theme.white, 0.12)

            Column {
                anchors.fill: parent
                AbstractButton {
                    id: upButton
                    Accessible.name: stepper.text + " 加一"
                    objectName: stepper.objectName + "Up"
                    width: parent.width
                    height: parent.height / 2
                    autoRepeat: true
                    enabled: stepper.value < stepper.to
                    focusPolicy: Qt.NoFocus
                    onClicked: stepper.stepped(1)
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: "▴"
                        font.pixelSize: Theme.mini
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: upButton.enabled ? Theme.primaryText : Theme.tertiaryText
                    }
                    background: Rectangle {
                        radius: 3
                        color: upButton.down ? Theme.withAlpha(Theme.white, 0.15) : "transparent"
                    }
                }
                AbstractButton {
                    id: downButton
                    Accessible.name: stepper.text + " 减一"
                    objectName: stepper.objectName + "Down"
                    width: parent.width
                    height: parent.height / 2
                    autoRepeat: true
                    enabled: stepper.value > stepper.from
                    focusPolicy: Qt.NoFocus
                    onClicked: stepper.stepped(-1)
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: "▾"
                        font.pixelSize: Theme.mini
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: downButton.enabled ? Theme.primaryText : Theme.tertiaryText
                    }
                    background: Rectangle {
                        radius: 3
                        color: downButton.down ? Theme.withAlpha(Theme.white, 0.15) : "transparent"
                    }
                }
            }
        }

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: stepper.objectName + "Hint"
            textFormat: Text.PlainText
            visible: text !== ""
            text: stepper.problem !== "" ? stepper.problem : stepper.inRange ? "" : Texts.outOfRangeHint(stepper.from, stepper.to)
            font.pixelSize: Theme.caption
            color: stepper.problem !== "" ? Theme.red : Theme.secondaryText
        }
    }
}
