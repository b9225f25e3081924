import QtQuick
import QtQuick.Shapes
import Kadenzo

// A rotary control for a percentage (0…100), turned by dragging (right or up turns it up) and by
// the wheel. The owner binds `value` and writes back every `edited` value; the knob keeps no value
// of its own, so the bound property must report a write at once (the next turning event starts
// from it).
Item {
    id: knob

    property real value: 0
    // One new value per turning event, already kept within 0…100.
    signal edited(real value)

    readonly property string helpText: "滚轮或拖动调节电音强度（向右 / 向上增大）"
    readonly property alias interaction: interaction

    implicitWidth: 70
    implicitHeight: 70

    // The drawing: 4 points in from every side, centred.
    Item {
        id: face
        anchors.fill: parent
        anchors.margins: 4

        readonly property real ringRadius: Math.min(width, height) / 2
        readonly property real lineWidth: 7

        // Track ring.
        Rectangle {
            objectName: "knobTrack"
            anchors.centerIn: parent
            width: 2 * face.ringRadius + face.lineWidth
            height: width
            radius: width / 2
            color: "transparent"
            border.width: face.lineWidth
            border.color: Theme.withAlpha(Theme.white, 0.10)
        }

        // Colour ring: a band as wide as the track, painted with the conic gradient.
        Shape {
            objectName: "knobColourRing"
            anchors.fill: parent
            opacity: 0.95
            antialiasing: true
            ShapePath {
                strokeColor: "transparent"
                strokeWidth: 0
                fillRule: ShapePath.OddEvenFill
                fillGradient: ConicalGradient {
                    centerX: face.width / 2
                    centerY: face.height / 2
                    angle: 0
                    GradientStop { position: 0.0; color: Theme.knobCyan }
                    GradientStop { position: 0.5; color: Theme.knobViolet }
                    GradientStop { position: 1.0; color: Theme.knobCyan }
                }
                PathAngleArc {
                    moveToStart: true
                    centerX: face.width / 2
                    centerY: face.height / 2
                    radiusX: face.ringRadius + face.lineWidth / 2
                    radiusY: radiusX
                    startAngle: 0
                    sweepAngle: 360
                }
                PathAngleArc {
                    moveToStart: true
                    centerX: face.width / 2
                    centerY: face.height / 2
                    radiusX: face.ringRadius - face.lineWidth / 2
                    radiusY: radiusX
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }

        // Needle: 24 points up from the centre, turned about the centre with the value.
        Rectangle {
            id: needle
            objectName: "knobNeedle"
            width: 3
            height: 13
            radius: 1.5
            color: Theme.white
            x: face.width / 2 - width / 2
            y: face.height / 2 - 24 - height / 2
            transform: Rotation {
                origin.x: needle.width / 2
                origin.y: 24 + needle.height / 2
                angle: interaction.needleDegrees
            }
        }

        Column {
            anchors.centerIn: parent
            spacing: 0
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "knobValueText"
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: interaction.valueText
                lineHeightMode: Text.FixedHeight
                lineHeight: 22
                font.pixelSize: Theme.readout
                font.bold: true
                color: Theme.primaryText
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: "%"
                lineHeightMode: Text.FixedHeight
                lineHeight: 11
                font.pixelSize: Theme.mini
                font.weight: Font.Medium
                color: Theme.secondaryText
            }
        }
    }

    KnobInteraction {
        id: interaction
        objectName: "knobInteraction"
        anchors.fill: parent
        value: knob.value
        accessibleName: "电音强度"
        Accessible.role: Accessible.Dial
        onEdited: newValue => knob.edited(newValue)
    }

    HoverHandler {
        onHoveredChanged: hovered ? HoverHelp.show(knob, knob.helpText) : HoverHelp.hide(knob)
    }
}
