import QtQuick
import Kadenzo

// One page of the main window.
Item {
    id: root
    objectName: "cloudLibraryView"

    required property AppStateModel appState
}
