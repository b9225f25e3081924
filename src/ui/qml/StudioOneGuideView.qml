import QtQuick
import Kadenzo

// One page of the main window.
Item {
    id: root
    objectName: "studioOneGuideView"

    required property AppStateModel appState
}
