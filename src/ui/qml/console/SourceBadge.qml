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
                readonly property real growth: badge.pulse ? ringPulse.progress : 1 - ringPulse.progress
                scale: 0.6 + 1.2 * growth
                opacity: 1 - growth

                // With pulse set: grows from 0.6 to 1.8 while fading out; without: the reverse;
                // ease-out over 1.1 s, again and again.
                PulseClock {
                    id: ringPulse
                    running: ring.visible
                    duration: 1100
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
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "sourceBadgeLabel"
            textFormat: Text.PlainText
            text: Texts.badgeLabel(badge.source, badge.analyzing)
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: badge.tint
        }
    }
}
