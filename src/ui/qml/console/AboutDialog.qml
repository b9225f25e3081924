import QtQuick
import QtQuick.Layouts
import Kadenzo

// The about panel: the application's icon, name and version, and the credits (the credit line of the
// build, then the description), centred, 3 points between lines. Titled and closable only; Esc and
// Ctrl+W close it.
Window {
    id: window
    objectName: "aboutDialog"

    title: "关于 Kadenzo"
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.CustomizeWindowHint
    color: Theme.windowBackground
    Component.onCompleted: Theme.applyPalette(palette)
    width: 320
    height: column.implicitHeight + 48
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    Shortcut {
        objectName: "aboutCloseShortcut"
        sequences: ["Esc", "Ctrl+W"]
        onActivated: window.close()
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 6

        AppIcon {
            objectName: "aboutIcon"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "aboutName"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: "Kadenzo"
            color: Theme.primaryText
            font.pixelSize: Theme.subtitle
            font.bold: true
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "aboutVersion"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: "版本 " + AppInfo.version
            color: Theme.secondaryText
            font.pixelSize: Theme.footnote
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "aboutCredit"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: AppInfo.aboutCredit !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize + 3 + 3
            text: AppInfo.aboutCredit
            color: Theme.secondaryText
            font.pixelSize: Theme.footnote
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "aboutDescription"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize + 3 + 3
            // The description begins with two line breaks after the credit line.
            text: AppInfo.aboutDescription.trim()
            color: Theme.tertiaryText
            font.pixelSize: Theme.caption
        }
    }
}
