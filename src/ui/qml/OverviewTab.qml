import QtQuick
import Kadenzo

// One page of the main window.
Item {
    id: root
    objectName: "overviewTab"

    required property AppStateModel appState
}
