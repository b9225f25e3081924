import QtQuick
import QtQuick.Layouts
import Kadenzo

// A card of the main window's overview: a leading column with 16 points of padding on a rounded
// rectangle of white at 4.5 % opacity.
Rectangle {
    id: card

    property alias spacing: column.spacing
    default property alias content: column.data

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: Theme.withAlpha(Theme.white, 0.045)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
    }
}
