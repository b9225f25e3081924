import QtQuick
import QtQuick.Layouts

// A page of the main window that is built the first time it becomes the current page, and kept
// from then on (start-up builds only the page that is shown).
Loader {
    active: false
    readonly property bool current: StackLayout.isCurrentItem
    onCurrentChanged: if (current) active = true
    Component.onCompleted: if (current) active = true
}
