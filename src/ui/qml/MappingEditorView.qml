import QtQuick
import Kadenzo

// One page of the main window.
Item {
    id: root
    objectName: "mappingEditorView"

    required property AppStateModel appState
}
