import QtQuick
import Kadenzo

// A page of the main window that is built the first time it becomes the current page, and kept
// from then on (start-up builds only the page that is shown).
Loader {
    id: page

    // The page's view, by its type name in this module.
    required property string view
    required property AppStateModel appState

    // Whether the page is the one shown (its tab is chosen).
    required property bool current

    function build() {
        if (!item)
            setSource("qrc:/Kadenzo/" + view + ".qml", { "appState": appState })
    }

    onCurrentChanged: if (current) build()
    Component.onCompleted: if (current) build()
}
