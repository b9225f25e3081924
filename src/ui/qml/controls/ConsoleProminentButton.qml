import QtQuick
import Kadenzo

// A page's main action: a button filled with the accent colour.
ConsoleButton {
    id: button

    focusMarkRadius: 5

    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.enabled ? Theme.white : Theme.withAlpha(Theme.white, 0.45)
    }
    background: Rectangle {
        implicitWidth: 60
        implicitHeight: 24
        radius: 5
        color: !button.enabled ? Theme.withAlpha(Theme.blue, 0.35) : button.down ? Qt.darker(Theme.blue, 1.25) : Theme.blue
    }
}
