import QtQuick
import QtQuick.Shapes
import Kadenzo

// The current key in the colour of its source, with a small chevron; a click opens the grid of all
// 24 keys in a popover below it (a window of its own, always dark), and a pick there corrects the
// key by hand, closes the popover and tells `picked`. The button reads and writes through its own
// model, the grid's KeyGridModel on the bridge it is given. A second click on the label, a click
// anywhere else or Esc close the popover without a pick.
//
// Tab reaches the button (with the focus mark around the label); Space, Return or keypad Enter
// then open the popover with the current key highlighted for the keyboard (see KeyGridPicker).
//
//     KeyPickerButton { appState: …; fontSize: Theme.largeKeyLabel; showsChevron: true; onPicked: … }
//
// The label keeps to the width it is given: it shrinks down to 60 % of fontSize, then is cut.
Item {
    id: root
    objectName: "keyPickerButton"

    required property AppStateModel appState
    // Pixel size of the key label.
    property int fontSize: Theme.keyLabel
    property bool showsChevron: true
    // Told after a key was picked (and the popover closed).
    signal picked()

    readonly property bool isPresented: popover.isOpen
    readonly property string helpText: "手动更正基调（写入本地 SQLite，最高优先）"
    readonly property color keyColor: Theme.sourceColor(keyModel.keySource)
    readonly property int chevronSize: Math.round(Math.max(fontSize * 0.4, Theme.mini))

    KeyGridModel {
        id: keyModel
        appState: root.appState
    }

    implicitWidth: keyText.implicitWidth + (showsChevron ? label.spacing + chevron.implicitWidth : 0)
    implicitHeight: label.implicitHeight

    activeFocusOnTab: true
    // For a screen reader: a button named by the key it shows, which opens the popover.
    Accessible.role: Accessible.Button
    Accessible.name: keyModel.currentKeyText
    Accessible.description: root.helpText
    Accessible.focusable: true
    Accessible.onPressAction: root.togglePopover()
    Keys.onSpacePressed: root.openFromKeyboard()
    Keys.onReturnPressed: root.openFromKeyboard()
    Keys.onEnterPressed: root.openFromKeyboard()
    // Only Tab brings the focus here (a click on the label takes none).
    FocusMark {
        target: label
        targetRadius: 4
        shown: root.activeFocus
    }

    Row {
        id: label
        objectName: "keyPickerLabel"
        spacing: 5
        height: parent.height

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            id: keyText
            objectName: "keyPickerText"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - (root.showsChevron ? label.spacing + chevron.width : 0))
            text: keyModel.currentKeyText
            color: root.keyColor
            font.family: Theme.keyFamily
            font.pixelSize: root.fontSize
            font.bold: true
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.ceil(root.fontSize * 0.6)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            Accessible.ignored: true
            id: chevron
            objectName: "keyPickerChevron"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: root.showsChevron
            text: Symbols.glyph("chevron.down")
            font.family: Theme.symbolFont
            font.pixelSize: root.chevronSize
            color: Theme.secondaryText
        }
    }

    MouseArea {
        anchors.fill: label
        preventStealing: true
        onClicked: root.togglePopover()
    }
    HoverHandler {
        onHoveredChanged: hovered ? HoverHelp.show(root, root.helpText) : HoverHelp.hide(root)
    }

    PopoverWindow {
        id: popover
        objectName: "keyPickerPopover"
        title: "手动更正基调"
        anchorItem: label
        width: grid.width + 20
        height: grid.height + 20 + arrowHeight

        Item {
            id: body
            anchors.fill: parent
            Component.onCompleted: Theme.applyPalette(palette)

            Shape {
                anchors.fill: parent
                antialiasing: true
                ShapePath {
                    fillColor: Theme.popoverBackground
                    strokeColor: Theme.popoverEdge
                    strokeWidth: 1
                    PathSvg { path: popover.outlinePath }
                }
            }
            KeyGridPicker {
                id: grid
                x: 10
                y: popover.contentTop + 10
                keys: keyModel
                onPick: (rootNumber, minor) => root.pickKey(rootNumber, minor)
            }
        }
    }

    // Whether the pointer is over this button's window now (asked of the desktop, not of the window's
    // last hover report).
    function pointerOverWindow(): bool {
        return popover.pointerOverAnchorWindow()
    }

    // Opened by a click the grid highlights no cell until an arrow key is pressed; opened from the
    // keyboard it highlights the current key.
    function togglePopover() {
        if (!popover.isOpen) keyModel.highlighted = -1
        popover.toggle()
    }
    function openFromKeyboard() {
        keyModel.highlightCurrent()
        popover.open()
    }

    // The pick: the correction first, then the popover closes, then the owner is told.
    function pickKey(rootNumber: int, minor: bool) {
        keyModel.correct(rootNumber, minor)
        popover.close()
        picked()
    }
}
