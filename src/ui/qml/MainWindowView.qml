import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The main window's content: six tabs, the first shown when the window opens. Each page keeps its
// own state while the window exists (pages are built once and only hidden).
Item {
    id: root
    objectName: "mainWindowView"

    required property AppStateModel appState
    Component.onCompleted: Theme.applyPalette(palette)

    implicitWidth: 880 + 28
    implicitHeight: 600 + 28

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 0

        TabBar {
            id: tabs
            objectName: "tabs"
            Layout.fillWidth: true
            Repeater {
                model: [["概览", "waveform.and.magnifyingglass"], ["云端库", "cloud"], ["宏控制", "dial.min"],
                        ["MIDI 映射", "slider.horizontal.3"], ["指南", "book"], ["设置", "gearshape"]]
                TabButton {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: "tab" + index
                    text: modelData[0]
                    contentItem: Row {
                        spacing: 5
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph(tab.modelData[1])
                            font.family: Theme.symbolFont
                            font.pixelSize: 14
                            color: tab.checked ? Theme.primaryText : Theme.secondaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.text
                            font.pixelSize: 12
                            color: tab.checked ? Theme.primaryText : Theme.secondaryText
                        }
                    }
                }
            }
        }
        StackLayout {
            objectName: "pages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            OverviewTab { appState: root.appState }
            CloudLibraryView { appState: root.appState }
            MacroControlView { appState: root.appState }
            MappingEditorView { appState: root.appState }
            StudioOneGuideView { appState: root.appState }
            SettingsView { appState: root.appState }
        }
    }
}
