import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Kadenzo

// The floating panel's content: the compact section (source and status, the key picker, the song,
// the intensity knob and the button bar) and, while the pointer is over the panel, the expanded
// section below it (song, confidence, decision, intensity slider, control-change values).
//
// The panel's controller resizes the window when the view asks through heightChange (true: grow
// by the expanded section; false: back to compact), emitted once per change of the hover state,
// so the calls strictly alternate. While a pointer button is held that the panel did not take (the
// window manager moving it), the controller keeps the size and sets isHovering back to what the
// window shows; it settles the state once the button is let go.
// Dragging the background moves the panel; the controls take their own presses, so they never
// start a move.
Item {
    id: root
    objectName: "floatingView"

    required property AppStateModel appState
    Component.onCompleted: { Theme.applyPalette(palette); pulse = true }

    // The pointer is over the panel; the expanded section is shown while it is.
    property bool isHovering: false
    // Starts the source indicator's pulsing ring; set once, when the view is first shown.
    property bool pulse: false

    signal heightChange(bool expanded)

    readonly property color sourceColor: Theme.sourceColor(model.keySource)
    readonly property real borderOpacity: model.isAnalyzing ? 0.45 : 0.30
    readonly property string hideHelp: "隐藏悬浮窗（Super+Alt+K 再显示）"

    width: FloatingMetrics.width
    implicitWidth: FloatingMetrics.width
    implicitHeight: FloatingMetrics.compactHeight + (isHovering ? FloatingMetrics.expandedExtra : 0)

    // A report equal to the current state changes nothing.
    function hoverChanged(hovered: bool) {
        if (hovered === isHovering)
            return
        isHovering = hovered
        heightChange(hovered)
    }

    FloatingViewModel {
        id: model
        appState: root.appState
    }

    // ---- background: thin material, tint, and an edge in the source colour ----
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.floatingMaterial
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.floatingTint
    }
    Rectangle {
        objectName: "panelBorder"
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Theme.withAlpha(root.sourceColor, root.borderOpacity)
    }

    // Dragging the background moves the panel; controls above it take their own presses.
    WindowDragArea {
        objectName: "panelDragArea"
        anchors.fill: parent
    }
    HoverHandler {
        id: panelHover
        onHoveredChanged: root.hoverChanged(hovered || keyMenu.isPresented)
    }
    // While the key picker is open the panel stays expanded: the picker holds the pointer, so the
    // panel's window sees it leave although the user is still at work in the panel. When the picker
    // closes, the panel follows the pointer again; the window hears of a pointer that is back over
    // it only a moment later, so where the pointer is now is asked of the desktop.
    Connections {
        target: keyMenu
        function onIsPresentedChanged() {
            root.hoverChanged(keyMenu.isPresented || panelHover.hovered || keyMenu.pointerOverWindow())
        }
    }

    // ---- compact section ----
    ColumnLayout {
        id: compact
        objectName: "compactSection"
        width: FloatingMetrics.width
        height: FloatingMetrics.compactHeight
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            spacing: 10

            ColumnLayout {
                spacing: 3

                RowLayout {
                    spacing: 6
                    Item {
                        objectName: "sourceIndicator"
                        implicitWidth: 14
                        implicitHeight: 14

                        PulseRing {
                            id: ring
                            objectName: "sourceRing"
                            anchors.centerIn: parent
                            // Room for the grown ring, (9 + 1.2) × 2.1 points. Centring aligns an odd
                            // size to the pixel grid half a point up and left of the dot's centre,
                            // where the ring has always been drawn.
                            width: 23
                            height: 23
                            visible: model.isAnalyzing
                            diameter: 9
                            strokeWidth: 1.2
                            color: Theme.withAlpha(root.sourceColor, 0.75)
                            ringScale: 0.7 + 1.4 * ringPulse.progress
                            opacity: 1 - ringPulse.progress
                            // Grows from 0.7 to 2.1 while fading out, ease-out over 1.2 s, again and again.
                            PulseClock {
                                id: ringPulse
                                running: root.pulse && ring.visible
                                duration: 1200
                            }
                        }
                        // The dot's glow (a shadow of radius 4 in the source colour).
                        Shape {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            antialiasing: true
                            ShapePath {
                                strokeColor: "transparent"
                                fillGradient: RadialGradient {
                                    centerX: 8
                                    centerY: 8
                                    centerRadius: 8
                                    focalX: 8
                                    focalY: 8
                                    GradientStop { position: 0.0; color: Theme.withAlpha(root.sourceColor, 0.8) }
                                    GradientStop { position: 0.5; color: Theme.withAlpha(root.sourceColor, 0.45) }
                                    GradientStop { position: 1.0; color: Theme.withAlpha(root.sourceColor, 0) }
                                }
                                PathAngleArc {
                                    centerX: 8
                                    centerY: 8
                                    radiusX: 8
                                    radiusY: 8
                                    sweepAngle: 360
                                }
                            }
                        }
                        Rectangle {
                            objectName: "sourceDot"
                            anchors.centerIn: parent
                            width: 8
                            height: 8
                            radius: 4
                            color: root.sourceColor
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "sourceLabel"
                        textFormat: Text.PlainText
                        text: model.sourceLabel
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        color: root.sourceColor
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        text: "·"
                        font.pixelSize: Theme.mini
                        color: Theme.secondaryText
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "statusText"
                        textFormat: Text.PlainText
                        text: model.statusText
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }

                KeyPickerButton {
                    id: keyMenu
                    objectName: "keyMenu"
                    Layout.maximumWidth: compact.width - 28 - 10 - 2 - 10 - 70
                    appState: root.appState
                    fontSize: Theme.keyLabel
                    showsChevron: true
                }

                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "compactSongLine"
                    textFormat: Text.PlainText
                    Layout.maximumWidth: 200
                    text: model.compactSongLine
                    font.pixelSize: Theme.mini
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 2
            }

            ColumnLayout {
                spacing: 2
                KnobView {
                    id: knob
                    objectName: "knob"
                    Layout.preferredWidth: 70
                    Layout.preferredHeight: 70
                    Layout.alignment: Qt.AlignHCenter
                    value: model.intensity
                    onEdited: newValue => model.intensity = newValue
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: "电音"
                    font.pixelSize: Theme.mini
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            implicitHeight: 1
            color: Theme.divider
            opacity: 0.18
        }

        RowLayout {
            objectName: "controlBar"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 6
            Layout.bottomMargin: 8
            spacing: 6

            FloatingIconButton {
                objectName: "pauseButton"
                symbol: model.pauseSymbol
                helpText: model.pauseHelp
                onClicked: model.togglePause()
            }
            FloatingIconButton {
                objectName: "modeButton"
                symbol: "waveform"
                helpText: model.modeHelp
                onClicked: model.cycleDetectionMode()
            }
            FloatingIconButton {
                objectName: "openMainButton"
                symbol: "arrow.up.left.and.arrow.down.right"
                helpText: "展开主窗口"
                onClicked: model.openMainWindow()
            }
            Item {
                Layout.fillWidth: true
            }
            Rectangle {
                id: tag
                objectName: "sourceTag"
                readonly property string text: model.sourceTag
                readonly property string helpText: model.sourceHelp
                Accessible.role: Accessible.StaticText
                Accessible.name: tag.text
                Accessible.description: tag.helpText
                implicitWidth: tagText.implicitWidth + 12
                implicitHeight: tagText.implicitHeight + 6
                radius: height / 2
                color: Theme.withAlpha(root.sourceColor, 0.16)
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    id: tagText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: tag.text
                    font.pixelSize: Theme.mini
                    font.bold: true
                    font.family: Theme.monospace
                    color: root.sourceColor
                }
                HoverHandler {
                    id: tagHover
                    onHoveredChanged: hovered ? HoverHelp.show(tag, tag.helpText) : HoverHelp.hide(tag)
                }
                onHelpTextChanged: if (tagHover.hovered) HoverHelp.show(tag, helpText)
            }
            FloatingIconButton {
                objectName: "hideButton"
                symbol: "xmark"
                helpText: root.hideHelp
                onClicked: model.toggleFloating()
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    // ---- expanded section, shown while the pointer is over the panel ----
    ColumnLayout {
        id: expanded
        objectName: "expandedSection"
        y: FloatingMetrics.compactHeight
        width: FloatingMetrics.width
        height: FloatingMetrics.expandedExtra
        visible: root.isHovering
        opacity: root.isHovering ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 160 }
        }
        spacing: 7

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 8
            implicitHeight: 1
            color: Theme.divider
            opacity: 0.18
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            spacing: 6
            Text {
                Accessible.ignored: true
                textFormat: Text.PlainText
                text: Symbols.glyph("music.note")
                font.family: Theme.symbolFont
                font.pixelSize: Theme.caption
                color: Theme.primaryText
            }
            // Takes the free width (the flexible space) and is cut only when it needs more.
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "expandedSongLine"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: model.expandedSongLine
                font.pixelSize: Theme.footnote
                font.weight: Font.Medium
                color: Theme.primaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "confidenceText"
                textFormat: Text.PlainText
                text: model.confidenceText
                font.pixelSize: Theme.caption
                font.family: Theme.monospace
                color: Theme.secondaryText
            }
        }

        Item {
            id: confidenceBar
            objectName: "confidenceBar"
            readonly property real value: model.confidenceBarValue
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            implicitHeight: 4
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Theme.withAlpha(Theme.white, 0.12)
            }
            Rectangle {
                objectName: "confidenceFill"
                width: parent.width * confidenceBar.value
                height: parent.height
                radius: 2
                color: root.sourceColor
            }
        }

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "decisionLine"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            text: model.decisionLine
            font.family: Theme.keyFamily
            font.pixelSize: Theme.mini
            color: Theme.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            spacing: 8
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: "强度"
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Slider {
                id: intensitySlider
                objectName: "intensitySlider"
                Accessible.name: "电音强度"
                Layout.fillWidth: true
                from: 0
                to: 100
                stepSize: 0
                value: model.intensity
                onMoved: model.intensity = value
                // The main window's sliders' keys, for desktops that give the panel the keyboard.
                Keys.onPressed: event => event.accepted = KeyboardSteps.moveSlider(intensitySlider, event.key, event.modifiers, 1, 10)
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "intensityText"
                textFormat: Text.PlainText
                text: model.intensityText
                font.pixelSize: Theme.caption
                font.family: Theme.monospace
                color: Theme.secondaryText
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            spacing: 6
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: "Root"
                font.pixelSize: Theme.mini
                color: Theme.secondaryText
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "rootCCValue"
                textFormat: Text.PlainText
                text: model.rootCCValue
                font.pixelSize: Theme.mini
                font.family: Theme.monospace
                color: Theme.primaryText
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: "· Scale"
                font.pixelSize: Theme.mini
                color: Theme.secondaryText
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "scaleCCValue"
                textFormat: Text.PlainText
                text: model.scaleCCValue
                font.pixelSize: Theme.mini
                font.family: Theme.monospace
                color: Theme.primaryText
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "controlNumbers"
                textFormat: Text.PlainText
                text: model.controlNumbersText
                font.pixelSize: Theme.mini
                font.family: Theme.monospace
                color: Theme.secondaryText
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
