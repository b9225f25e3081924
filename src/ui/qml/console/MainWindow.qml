pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The main window "Kadenzo · 控制台" with its menu bar. Closing it only hides it.
ApplicationWindow {
    id: window
    objectName: "mainWindow"

    required property AppStateModel appState

    title: "Kadenzo · 控制台"
    width: 880
    height: 640
    minimumWidth: 480
    minimumHeight: 360
    color: Theme.windowBackground
    Component.onCompleted: Theme.applyPalette(palette)

    // A command of the menus: neither a check mark nor a submenu arrow (the style draws them as
    // bitmaps, and the textures of the hidden ones are never freed).
    component CommandMenuItem: MenuItem {
        indicator: null
        arrow: null
    }

    // A menu item with its shortcut at the right edge.
    component ShortcutMenuItem: CommandMenuItem {
        id: item
        property string shortcutText
        contentItem: RowLayout {
            spacing: 24
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: item.text
                font: item.font
                color: item.down || item.highlighted ? item.palette.highlightedText : item.palette.text
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: item.objectName + "Shortcut"
                textFormat: Text.PlainText
                visible: item.shortcutText !== ""
                text: item.shortcutText
                font: item.font
                color: item.down || item.highlighted ? item.palette.highlightedText : Theme.secondaryText
            }
        }
    }

    // Whether the menus are in use from the keyboard (F10): each then opens with its first command
    // highlighted, also when Left or Right moves to the menu beside. A press on the menu bar ends it.
    property bool menusFromKeyboard: false

    menuBar: MenuBar {
        id: menuBar
        objectName: "menuBar"
        delegate: MenuBarItem {
            onPressed: window.menusFromKeyboard = false
        }
        Menu {
            id: applicationMenu
            objectName: "applicationMenu"
            delegate: CommandMenuItem {}
            title: "Kadenzo"
            onAboutToShow: if (window.menusFromKeyboard) currentIndex = 0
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
            // Ctrl+Q is the application-wide shortcut below; the item shows it.
            ShortcutMenuItem {
                objectName: "quitItem"
                shortcutText: quitShortcut.nativeText
                action: Action {
                    objectName: "quitAction"
                    text: "退出 Kadenzo"
                    onTriggered: window.appState.quit()
                }
            }
        }
        Menu {
            id: windowMenu
            objectName: "windowMenu"
            delegate: CommandMenuItem {}
            title: "窗口"
            onAboutToShow: if (window.menusFromKeyboard) currentIndex = 0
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

    // F10 opens the first menu with its first command highlighted, as elsewhere on the desktop; the
    // arrows go on from there. Pressed while a menu is open, it closes it.
    Shortcut {
        objectName: "menuBarShortcut"
        sequence: "F10"
        onActivated: window.openMenuBar()
    }
    function openMenuBar() {
        if (applicationMenu.opened || windowMenu.opened) {
            applicationMenu.dismiss()
            windowMenu.dismiss()
            return
        }
        const first = menuBar.itemAt(0) as MenuBarItem
        menusFromKeyboard = true
        first.clicked()
    }

    // Quits from any of the application's windows (the support window, the about panel, the
    // panel's picker …), not only while this one is active.
    Shortcut {
        id: quitShortcut
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.appState.quit()
    }

    MainWindowView {
        anchors.fill: parent
        appState: window.appState
    }
}
