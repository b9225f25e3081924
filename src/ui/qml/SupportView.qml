import QtQuick
import Kadenzo

// The support window's content. `close` asks the window's owner to close the window.
Item {
    id: root
    objectName: "supportView"

    signal close
    Component.onCompleted: Theme.applyPalette(palette)

    implicitWidth: 420
    implicitHeight: 360
}
