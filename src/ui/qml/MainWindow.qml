import QtQuick
import QtQuick.Controls
import Kadenzo

// The main window "Kadenzo · 控制台" with its menu bar. Closing it only hides it.
ApplicationWindow {
    id: window
    objectName: "mainWindow"

    required property AppStateModel appState

    title: "Kadenzo · 控制台"
    width: 880
    height: 640
    minimumWidth: 720
    minimumHeight: 520
    color: Theme.windowBackground
    Component.onCompleted: Theme.applyPalette(palette)

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "applicationMenu"
            title: "Kadenzo"
            Action {
                objectName: "aboutAction"
                text: "关于 Kadenzo"
                onTriggered: window.appState.showAboutPanel()
            }
            Action {
                objectName: "supportAction"
                text: "联系支持…"
                onTriggered: window.appState.showSupport()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: "退出 Kadenzo"
                shortcut: "Ctrl+Q"
                onTriggered: window.appState.quit()
            }
        }
        Menu {
            objectName: "windowMenu"
            title: "窗口"
            Action {
                objectName: "toggleFloatingAction"
                text: "显示 / 隐藏悬浮窗  Super+Alt+K"
                onTriggered: window.appState.toggleFloating()
            }
            Action {
                objectName: "openMainWindowAction"
                text: "打开控制台"
                onTriggered: window.appState.openMainWindow()
            }
        }
    }

    MainWindowView {
        anchors.fill: parent
        appState: window.appState
    }
}
