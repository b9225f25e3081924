import QtQuick
import Kadenzo

// A small image button of the floating panel's bar: the symbol at 12 points in a 26 × 22 frame on
// a faint rounded plate, with its help shown on hover.
Rectangle {
    id: button

    property string symbol
    property string helpText
    signal clicked()

    // Reached by the pointer: a button named by its help for a screen reader, which can press it.
    Accessible.role: Accessible.Button
    Accessible.name: button.helpText
    Accessible.onPressAction: button.clicked()

    implicitWidth: 26
    implicitHeight: 22
    radius: 6
    color: Theme.withAlpha(Theme.white, 0.07)

    Text {
        Accessible.ignored: true
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: Symbols.glyph(button.symbol)
        font.family: Theme.symbolFont
        font.pixelSize: Theme.callout
        color: Theme.primaryText
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onClicked: button.clicked()
    }
    HoverHandler {
        id: hover
        onHoveredChanged: hovered ? HoverHelp.show(button, button.helpText) : HoverHelp.hide(button)
    }
    // A help that changes under the pointer (pause ↔ resume) is shown anew.
    onHelpTextChanged: if (hover.hovered) HoverHelp.show(button, helpText)
}
