pragma Singleton
import QtQuick
import Kadenzo

// Colours, font roles and sizes shared by every view (dark appearance always). Sizes are points,
// which are logical pixels here.
QtObject {
    // Key-source colours (sRGB).
    readonly property color manual: Qt.rgba(0.30, 0.86, 0.46, 1)
    readonly property color cloud: Qt.rgba(0.36, 0.64, 1.0, 1)
    readonly property color ai: Qt.rgba(1.0, 0.78, 0.24, 1)
    // The standard gray, used for an undecided source.
    readonly property color gray: Qt.rgba(0.557, 0.557, 0.576, 1)

    // The colour of a source by its raw value ("manual", "cloud", "ai"; anything else is undecided).
    function sourceColor(source: string): color {
        return source === "manual" ? manual : source === "cloud" ? cloud : source === "ai" ? ai : gray
    }

    // `c` with its alpha replaced by `alpha`.
    function withAlpha(c: color, alpha: real): color {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    // Named colours of the dark appearance.
    readonly property color primaryText: Qt.rgba(1, 1, 1, 0.88)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.55)
    readonly property color tertiaryText: Qt.rgba(1, 1, 1, 0.28)
    readonly property color green: Qt.rgba(0.196, 0.843, 0.294, 1)
    readonly property color red: Qt.rgba(1.0, 0.271, 0.227, 1)
    readonly property color yellow: Qt.rgba(1.0, 0.839, 0.039, 1)
    readonly property color orange: Qt.rgba(1.0, 0.624, 0.039, 1)
    readonly property color blue: Qt.rgba(0.039, 0.518, 1.0, 1)
    readonly property color white: "white"
    readonly property color black: "black"
    readonly property color windowBackground: Qt.rgba(0.157, 0.157, 0.165, 1)
    readonly property color controlBackground: Qt.rgba(0.24, 0.24, 0.25, 1)
    readonly property color separator: Qt.rgba(1, 1, 1, 0.12)
    // The keyboard focus mark: a ring of the accent colour just outside the control (or the part
    // of it that takes the input) that the keyboard's focus is on.
    readonly property color focusMark: Qt.rgba(0.039, 0.518, 1.0, 0.75)
    readonly property real focusMarkWidth: 3

    // Whether focus given for `reason` came from the keyboard (Tab, Shift+Tab or a shortcut), as a
    // control's visualFocus counts it: only then does a control show the focus mark.
    function keyboardFocusReason(reason: int): bool {
        return reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason || reason === Qt.ShortcutFocusReason
    }

    // Gives a palette (of a window or a view's root item) the dark colours, so the controls inside
    // it draw dark whatever the desktop's palette is.
    function applyPalette(target: var) {
        target.window = windowBackground
        target.windowText = Qt.rgba(0.92, 0.92, 0.94, 1)
        target.base = Qt.rgba(0.118, 0.118, 0.125, 1)
        target.alternateBase = windowBackground
        target.text = Qt.rgba(0.92, 0.92, 0.94, 1)
        target.button = Qt.rgba(0.227, 0.227, 0.243, 1)
        target.buttonText = Qt.rgba(0.92, 0.92, 0.94, 1)
        target.brightText = "white"
        target.highlight = blue
        target.highlightedText = "white"
        target.link = blue
        target.toolTipBase = Qt.rgba(0.196, 0.196, 0.212, 1)
        target.toolTipText = Qt.rgba(0.92, 0.92, 0.94, 1)
        target.placeholderText = Qt.rgba(0.55, 0.55, 0.57, 1)
        target.light = Qt.rgba(0.314, 0.314, 0.337, 1)
        target.midlight = Qt.rgba(0.259, 0.259, 0.275, 1)
        target.mid = Qt.rgba(0.188, 0.188, 0.204, 1)
        target.dark = Qt.rgba(0.094, 0.094, 0.102, 1)
        target.shadow = "black"
        target.disabled.windowText = Qt.rgba(0.47, 0.47, 0.49, 1)
        target.disabled.text = Qt.rgba(0.47, 0.47, 0.49, 1)
        target.disabled.buttonText = Qt.rgba(0.47, 0.47, 0.49, 1)
    }

    // The type scale: every font size of the views, in pixels, named by its use (weight and face
    // are set where a size is used). Sizes a label computes to fit start from these.
    readonly property int micro: 8            // a mark under a larger glyph (the key grid's mode)
    readonly property int mini: 9             // the floating panel's small print, stepper arrows
    readonly property int caption: 10         // captions, hints, labels of values, badges
    readonly property int footnote: 11        // secondary lines, the calibration grid, About text
    readonly property int callout: 12         // tab and group titles, inline readouts, symbols
    readonly property int body: 13            // body text and section headings (bold)
    readonly property int symbol: 14          // symbols of tabs, group boxes and drop-downs
    readonly property int subtitle: 15        // the About dialog's name, the intensity value
    readonly property int heading: 16         // a dialog's heading
    readonly property int title: 17           // a page's title
    readonly property int largeSymbol: 18     // a card's symbol
    readonly property int readout: 20         // the knob's value
    readonly property int keyLabel: 27        // the floating panel's key
    readonly property int display: 28         // a value tile's number
    readonly property int largeKeyLabel: 34   // the key on the overview and macro pages
    // The monospaced face and the symbol face.
    readonly property string monospace: "DejaVu Sans Mono"
    readonly property string symbolFont: Symbols.fontFamily

    // The floating panel's sizes.
    readonly property QtObject floating: QtObject {
        readonly property real width: FloatingMetrics.width
        readonly property real compactHeight: FloatingMetrics.compactHeight
        readonly property real expandedExtra: FloatingMetrics.expandedExtra
    }

    // ---- Main window (overview, macro control, mapping editor, set-up guide) ----
    readonly property color cyan: Qt.rgba(0.392, 0.824, 1.0, 1)
    readonly property color teal: Qt.rgba(0.416, 0.769, 0.863, 1)
    readonly property color indigo: Qt.rgba(0.369, 0.361, 0.902, 1)
    readonly property color purple: Qt.rgba(0.749, 0.353, 0.949, 1)
    // Every text that shows a key name: a face whose ♯ and ♭ have Latin proportions (the CJK
    // faces draw them full width, which opens a gap in "A♭ Minor"). Chinese in such a text comes
    // from the desktop look's CJK face.
    readonly property string keyFamily: "DejaVu Sans"

    // A named colour of this theme by its name ("green", "yellow", "red", "gray" …).
    function named(name: string): color {
        return name === "green" ? green : name === "yellow" ? yellow : name === "red" ? red : name === "orange" ? orange : gray
    }

    // The most lines the cloud service's error and report take on the cloud page. A longer one is
    // cut and ends in "…" (the report can still be selected whole).
    readonly property int messageLines: 5

    // How far Up and Down move a page that scrolls from the keyboard.
    readonly property real keyScrollStep: 40

    // The main window's content: padding and minimum size.
    readonly property real mainWindowPadding: 14
    readonly property real mainWindowMinimumWidth: 880
    readonly property real mainWindowMinimumHeight: 600

    // ---- Floating panel, key picker and knob ----
    // The panel's background layers: a translucent stand-in for the thin material, then the tint.
    readonly property color floatingMaterial: Qt.rgba(0.16, 0.16, 0.18, 0.55)
    readonly property color floatingTint: Qt.rgba(0.09, 0.10, 0.13, 0.82)
    // A divider line before its own opacity is applied.
    readonly property color divider: Qt.rgba(1, 1, 1, 0.5)
    // The knob's colour ring: cyan → violet → cyan around the circle.
    readonly property color knobCyan: Qt.rgba(0.36, 0.85, 0.95, 1)
    readonly property color knobViolet: Qt.rgba(0.55, 0.45, 0.98, 1)
    // The popover of the key picker (always dark) and its edge.
    readonly property color popoverBackground: Qt.rgba(0.17, 0.17, 0.19, 1)
    readonly property color popoverEdge: Qt.rgba(1, 1, 1, 0.14)
}
