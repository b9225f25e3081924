import QtQuick
import Kadenzo

// One page of the main window.
Item {
    id: root
    objectName: "settingsView"

    required property AppStateModel appState
}
