import QtQuick
import QtQuick.Layouts
import Kadenzo

// A small capsule naming where the key came from, in the source's colour, with a pulsing ring
// while analysis is under way. `pulse` becomes true when the badge is first shown and then
// follows every change of `analyzing`; the ring grows and fades (or, with pulse false, shrinks and
// appears) again and again.
Rectangle {
    id: badge
    objectName: "sourceBadge"

    // The source's raw value ("manual", "cloud", "ai"; "" for none).
    property string source
    property bool analyzing
    property bool pulse: false
    readonly property color tint: Theme.sourceColor(source)

    implicitWidth: row.implicitWidth + 14
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.withAlpha(tint, 0.14)

    Component.onCompleted: pulse = true
    onAnalyzingChanged: pulse = analyzing
    // A running animation takes new ends only when it starts again.
    onPulseChanged: if (ringAnimation.running) ringAnimation.restart()

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 5

        Item {
            implicitWidth: 16
            implicitHeight: 16

            Rectangle {
                id: ring
                objectName: "sourceBadgeRing"
                anchors.centerIn: parent
                visible: badge.analyzing
                width: 14
                height: 14
                radius: 7
                color: "transparent"
                border.width: 1.5
                border.color: Theme.withAlpha(badge.tint, 0.6)
                scale: badge.pulse ? 1.8 : 0.6
                opacity: badge.pulse ? 0 : 1

                ParallelAnimation {
                    id: ringAnimation
                    running: ring.visible
                    loops: Animation.Infinite
                    NumberAnimation {
                        target: ring
                        property: "scale"
                        from: badge.pulse ? 0.6 : 1.8
                        to: badge.pulse ? 1.8 : 0.6
                        duration: 1100
                        easing.type: Easing.OutQuad
                    }
                    NumberAnimation {
                        target: ring
                        property: "opacity"
                        from: badge.pulse ? 1 : 0
                        to: badge.pulse ? 0 : 1
                        duration: 1100
                        easing.type: Easing.OutQuad
                    }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 7
                height: 7
                radius: 3.5
                color: badge.tint
            }
        }

        Text {
            objectName: "sourceBadgeLabel"
            text: Texts.badgeLabel(badge.source, badge.analyzing)
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: badge.tint
        }
    }
}
