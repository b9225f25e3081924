import QtQuick
import Kadenzo

// The floating panel's content. The panel's controller hosts it and resizes the window when the
// view asks through heightChange (true: grow by the expanded section; false: back to compact),
// which is emitted once per change of the hover state.
Item {
    id: root
    objectName: "floatingView"

    required property AppStateModel appState
    Component.onCompleted: Theme.applyPalette(palette)
    property bool isHovering: false

    signal heightChange(bool expanded)

    width: Theme.floating.width
    implicitHeight: Theme.floating.compactHeight + (isHovering ? Theme.floating.expandedExtra : 0)

    function hoverChanged(hovered: bool) {
        if (hovered === isHovering)
            return
        isHovering = hovered
        heightChange(hovered)
    }

    HoverHandler {
        onHoveredChanged: root.hoverChanged(hovered)
    }

    Rectangle {
        id: background
        objectName: "panelBackground"
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(0.09, 0.10, 0.13, 0.82)
        border.width: 1
        border.color: Theme.withAlpha(Theme.sourceColor(root.appState.keySource), root.appState.isAnalyzing ? 0.45 : 0.30)

        // Dragging the background moves the panel; controls above it take their own presses.
        WindowDragArea {
            objectName: "panelDragArea"
            anchors.fill: parent
        }
    }

    Text {
        objectName: "keyLabel"
        x: 14
        y: 28
        text: root.appState.currentKeyText
        color: Theme.sourceColor(root.appState.keySource)
        font.pixelSize: 27
        font.bold: true
    }
}
