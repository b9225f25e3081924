import QtQuick
import Kadenzo

// Minimal stand-in for the key picker: the current key in the colour of its source, with the
// chevron. It opens nothing.
Item {
    id: button
    objectName: "keyPickerButton"

    required property AppStateModel appState
    property real fontSize: 27
    property bool showsChevron: true

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 5
        Text {
            id: keyText
            objectName: "keyPickerLabel"
            text: button.appState.currentKeyText
            color: Theme.sourceColor(button.appState.keySource)
            font.family: Theme.keyFamily
            font.pixelSize: button.fontSize
            font.bold: true
        }
        Text {
            visible: button.showsChevron
            anchors.verticalCenter: keyText.verticalCenter
            text: Symbols.glyph("chevron.down")
            font.family: Theme.symbolFont
            font.pixelSize: Math.max(button.fontSize * 0.4, 9)
            color: Theme.secondaryText
        }
    }
}
