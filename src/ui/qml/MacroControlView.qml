import QtQuick
import Kadenzo

// One page of the main window.
Item {
    id: root
    objectName: "macroControlView"

    required property AppStateModel appState
}
