pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kadenzo

// The main window's content: six tabs with 14 points of padding, at least 880 × 600 points. The
// first tab is shown when the window opens; the pages are built once and only hidden, so each
// keeps its own state while the window exists. In a window smaller than the minimum the content
// keeps its minimum size and scrolls.
Item {
    id: root
    objectName: "mainWindowView"

    required property AppStateModel appState
    Component.onCompleted: Theme.applyPalette(palette)

    implicitWidth: Theme.mainWindowMinimumWidth
    implicitHeight: Theme.mainWindowMinimumHeight

    // Ctrl+Tab and Ctrl+Page Down show the next tab, Ctrl+Shift+Tab and Ctrl+Page Up the one before,
    // round from the last tab to the first and back. The keyboard's focus goes to the tab shown (the
    // page it was on is hidden now), with its mark.
    Shortcut {
        objectName: "nextTabShortcut"
        sequences: ["Ctrl+Tab", "Ctrl+PgDown"]
        onActivated: root.showTab((tabs.currentIndex + 1) % tabs.count)
    }
    Shortcut {
        objectName: "previousTabShortcut"
        sequences: ["Ctrl+Shift+Tab", "Ctrl+PgUp"]
        onActivated: root.showTab((tabs.currentIndex + tabs.count - 1) % tabs.count)
    }
    // A page scrolls to the control that the keyboard's focus goes to, so its mark is seen.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { FocusReveal.revealKeyboardFocus(root.Window.activeFocusItem, 2 * Theme.focusMarkWidth) }
    }

    // The focus first, by the keyboard: a tab bar that has the focus hands it to its new current tab
    // without a reason (so without the mark) when the current tab changes.
    function showTab(index: int) {
        tabs.itemAt(index).forceActiveFocus(Qt.ShortcutFocusReason)
        tabs.currentIndex = index
    }

    // The tab row, outside the scrolled page so that it stays in view: centred, and from the
    // padding's edge where the window is narrower. Where the whole row does not fit with the
    // symbols, the tabs show their names only.
    TabBar {
        id: tabs
        objectName: "tabs"
        x: Math.max(Theme.mainWindowPadding, Math.round((root.width - width) / 2))
        y: Theme.mainWindowPadding
        // Above the box's top edge, which passes behind the tabs.
        z: 1
        readonly property real rowWidthWithSymbols: {
            let sum = (count - 1) * spacing
            for (let i = 0; i < count; ++i) {
                const button = itemAt(i) as TabButton
                if (button) sum += button.fullWidth
            }
            return sum
        }
        readonly property bool showsSymbols: rowWidthWithSymbols <= root.width - 2 * Theme.mainWindowPadding
        background: Item {}
        Repeater {
            model: [["概览", "waveform.and.magnifyingglass"], ["云端库", "cloud"], ["宏控制", "dial.min"],
                    ["MIDI 映射", "slider.horizontal.3"], ["指南", "book"], ["设置", "gearshape"]]
            TabButton {
                id: tab
                required property var modelData
                required property int index
                objectName: "tab" + index
                text: modelData[0]
                width: implicitWidth
                leftPadding: tabs.showsSymbols ? 12 : 8
                rightPadding: tabs.showsSymbols ? 12 : 8
                // The width with the symbol and the full padding.
                readonly property real fullWidth: Math.ceil(symbolMetrics.advanceWidth) + 5 + Math.ceil(nameMetrics.advanceWidth) + 24
                TextMetrics {
                    id: symbolMetrics
                    font.family: Theme.symbolFont
                    font.pixelSize: Theme.symbol
                    text: Symbols.glyph(tab.modelData[1])
                }
                TextMetrics {
                    id: nameMetrics
                    font.pixelSize: Theme.callout
                    text: tab.text
                }
                topPadding: 5
                bottomPadding: 5
                contentItem: Row {
                    spacing: 5
                    Text {
                        Accessible.ignored: true
                        visible: tabs.showsSymbols
                        objectName: "tabSymbol" + tab.index
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: Symbols.glyph(tab.modelData[1])
                        font.family: Theme.symbolFont
                        font.pixelSize: Theme.symbol
                        color: tab.checked ? Theme.primaryText : Theme.secondaryText
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: tab.text
                        font.pixelSize: Theme.callout
                        color: tab.checked ? Theme.primaryText : Theme.secondaryText
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: tab.checked ? Theme.withAlpha(Theme.white, 0.16)
                                       : tab.down ? Theme.withAlpha(Theme.white, 0.08) : Theme.controlBackground
                    border.width: 1
                    border.color: Theme.withAlpha(Theme.white, 0.10)
                }
                // A screen reader's press shows the tab, as a click does, the focus going to it.
                Accessible.onPressAction: root.showTab(tab.index)
                // Left and Right show the tab beside (stopping at the ends), the focus
                // and its mark going with them.
                Keys.onLeftPressed: root.showTab(Math.max(0, tab.index - 1))
                Keys.onRightPressed: root.showTab(Math.min(tabs.count - 1, tab.index + 1))
                // Above the neighbouring tabs, which overlap its edges, while it shows the
                // focus mark.
                z: visualFocus ? 2 : checked ? 1 : 0
                FocusMark {
                    target: tab.background
                    targetRadius: 6
                    shown: tab.visualFocus
                }
            }
        }
    }

    // The tab view's box around the pages, from behind the tabs (its top edge passes 12 points
    // behind them) to the window's padding.
    Rectangle {
        id: box
        x: Theme.mainWindowPadding
        y: tabs.y + tabs.height - 12
        width: root.width - 2 * Theme.mainWindowPadding
        height: root.height - y - Theme.mainWindowPadding
        radius: 8
        color: Theme.withAlpha(Theme.black, 0.12)
        border.width: 1
        border.color: Theme.withAlpha(Theme.white, 0.09)

        // The page, below the tabs and their focus marks. It keeps the size it has in a window of
        // the minimum size (the guide, which wraps, only the height) and scrolls in a smaller window.
        Flickable {
            id: scroller
            objectName: "mainWindowScroller"
            anchors.fill: parent
            anchors.topMargin: 12 + 2 * Theme.focusMarkWidth
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            anchors.bottomMargin: 1
            // The page's size in a window of the minimum size, and whether it needs more room than it
            // has; where it does, the content leaves room beside the page for the bar that lies over
            // its edge, so that the bar covers none of the page's controls.
            readonly property real pageWidth: tabs.currentIndex === 4 ? 0 : Theme.mainWindowMinimumWidth - (root.width - width)
            readonly property real pageHeight: Theme.mainWindowMinimumHeight - (root.height - height)
            readonly property bool scrollsAcross: pageWidth > width
            readonly property bool scrollsDown: pageHeight > height
            readonly property real barRoom: 14
            contentWidth: scrollsAcross ? pageWidth + barRoom : width
            contentHeight: scrollsDown ? pageHeight + barRoom : height
            // Scrolled by its bars and the wheel only; a drag belongs to the controls.
            interactive: false
            clip: true

            ScrollBar.vertical: ScrollBar {
                objectName: "mainWindowVerticalBar"
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            ScrollBar.horizontal: ScrollBar {
                objectName: "mainWindowHorizontalBar"
                policy: scroller.contentWidth > scroller.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            StackLayout {
                objectName: "pages"
                x: 11
                y: 22 - scroller.anchors.topMargin
                width: scroller.contentWidth - 22 - (scroller.scrollsAcross ? scroller.barRoom : 0)
                height: scroller.contentHeight - y - 9 - (scroller.scrollsDown ? scroller.barRoom : 0)
                currentIndex: tabs.currentIndex

                // The first page is built with the window; every other page the first time
                // its tab is chosen, and then kept, so that each keeps its own state.
                OverviewTab { appState: root.appState }
                MainWindowPage {
                    objectName: "cloudLibraryPage"
                    current: tabs.currentIndex === 1
                    view: "CloudLibraryView"
                    appState: root.appState
                }
                MainWindowPage {
                    objectName: "macroControlPage"
                    current: tabs.currentIndex === 2
                    view: "MacroControlView"
                    appState: root.appState
                }
                MainWindowPage {
                    objectName: "mappingEditorPage"
                    current: tabs.currentIndex === 3
                    view: "MappingEditorView"
                    appState: root.appState
                }
                MainWindowPage {
                    objectName: "guidePage"
                    current: tabs.currentIndex === 4
                    view: "StudioOneGuideView"
                    appState: root.appState
                }
                MainWindowPage {
                    objectName: "settingsPage"
                    current: tabs.currentIndex === 5
                    view: "SettingsView"
                    appState: root.appState
                }
            }
        }
    }

    // The wheel over the window (outside the pages' own scroll views) scrolls the page.
    WheelHandler {
        enabled: scroller.contentHeight > scroller.height
        onWheel: event => scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY - event.angleDelta.y / 2))
    }
}
