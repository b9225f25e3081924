#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

namespace kadenzo::ui {

// A popover: a frameless top-level window of its own (so it may be larger than the window it
// belongs to) that opens below an anchor item with an arrow pointing at the anchor's centre, and
// above it when the screen has no room below. Its content is declared inside it in QML and laid
// out from `contentTop`; the QML also sizes the window (arrow included) and draws `outlinePath`.
//
// Opening never activates it: it is an unmanaged popup window (override-redirect on X11), so the
// application in front keeps the keyboard focus, as a menu does. While it is open it holds the
// pointer and the keyboard grabs where the platform grants them (X11), so that a click anywhere
// outside it (in any application) and Esc reach it. Keys go to the popover's content while it is
// open, whichever of the application's windows receives them (its focus window, as the popover
// takes no focus). It closes on:
// - a press outside it (a press on the anchor is eaten, so clicking the anchor toggles it shut;
//   as the grab keeps a press on another application's window from the window manager, the
//   desktop's handler, see setOnPressOutside(), may then activate that window);
// - Esc;
// - the anchor's window hiding, or the anchor going away;
// - a change of the screens (one added or removed, a resolution or a work area changed), which may
//   leave it off the screen or away from its anchor;
// - where no grab was granted (other platforms, a grab held elsewhere): the application's focus
//   window changing, as when the user clicks into another application.
//
// Threads: main thread.
class PopoverWindow : public QQuickWindow {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* anchorItem READ anchorItem WRITE setAnchorItem NOTIFY anchorItemChanged)
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
  // True when it opened above the anchor (arrow at the bottom edge).
  Q_PROPERTY(bool opensUpward READ opensUpward NOTIFY placementChanged)
  // x of the arrow's tip in the window.
  Q_PROPERTY(double arrowX READ arrowX NOTIFY placementChanged)
  // y of the body (below the arrow when opening downward).
  Q_PROPERTY(double contentTop READ contentTop NOTIFY placementChanged)
  // The outline (rounded body and arrow) in window coordinates, as SVG path data.
  Q_PROPERTY(QString outlinePath READ outlinePath NOTIFY placementChanged)
  Q_PROPERTY(double arrowHeight READ arrowHeight CONSTANT)
  Q_PROPERTY(double cornerRadius READ cornerRadius CONSTANT)
  // Whether the pointer and keyboard grabs are held (for tests and diagnostics).
  Q_PROPERTY(bool grabbing READ grabbing NOTIFY grabbingChanged)

 public:
  static constexpr double kArrowHeight = 8;
  static constexpr double kArrowHalfWidth = 9;
  static constexpr double kCornerRadius = 10;
  // Least distance kept from the screen's edges.
  static constexpr double kScreenMargin = 4;

  explicit PopoverWindow(QWindow* parent = nullptr);
  ~PopoverWindow() override;

  [[nodiscard]] QQuickItem* anchorItem() const { return anchor_; }
  void setAnchorItem(QQuickItem* item);
  [[nodiscard]] bool isOpen() const { return open_; }
  [[nodiscard]] bool opensUpward() const { return upward_; }
  [[nodiscard]] double arrowX() const { return arrowX_; }
  [[nodiscard]] double contentTop() const { return upward_ ? 0 : kArrowHeight; }
  [[nodiscard]] QString outlinePath() const { return outlineSvg_; }
  [[nodiscard]] static double arrowHeight() { return kArrowHeight; }
  [[nodiscard]] static double cornerRadius() { return kCornerRadius; }
  [[nodiscard]] bool grabbing() const { return grabbing_; }

  // Places the window at its anchor and shows it (nothing without an anchor in a window).
  Q_INVOKABLE void open();
  Q_INVOKABLE void close();
  Q_INVOKABLE void toggle();
  // Whether the pointer is over the anchor's window now, as the desktop reports it.
  Q_INVOKABLE bool pointerOverAnchorWindow() const;

  // Called on the main thread after a press outside an open popover closed it, with the press's
  // time as the platform gives it (X11 server time): the press itself goes nowhere else, so the
  // desktop's part (the shell sets it once, before any popover opens) may do what the press would
  // have done elsewhere, such as activate another application's window under the pointer. None by
  // default; the same for every popover of the process.
  using PressOutsideHandler = std::function<void(unsigned long timestamp)>;
  static void setOnPressOutside(PressOutsideHandler handler);

  // Where a popover of `size` goes for an anchor occupying `anchor` (global coordinates) on a
  // screen whose usable area is `available`: its top-left corner, whether it opens upward, and
  // the arrow's x in the popover.
  struct Placement {
    QPointF topLeft;
    bool upward = false;
    double arrowX = 0;
  };
  [[nodiscard]] static Placement place(const QRectF& anchor, const QSizeF& size, const QRectF& available);

 Q_SIGNALS:
  void anchorItemChanged();
  void isOpenChanged();
  void placementChanged();
  void grabbingChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] QRectF anchorRect() const;
  void updateOutline();
  // Takes the pointer and keyboard grabs when open, on X11, and not yet held.
  void takeGrab();
  void setGrabbing(bool on);
  void focusWindowChanged(QWindow* focus);

  QPointer<QQuickItem> anchor_;
  QMetaObject::Connection anchorWindowHidden_;
  QMetaObject::Connection focusChanged_;
  // The screens' changes while it is open (its place was worked out for the screens as they were).
  std::vector<QMetaObject::Connection> screenChanges_;
  bool open_ = false;
  bool upward_ = false;
  bool grabbing_ = false;
  double arrowX_ = 0;
  QPainterPath outline_;
  QString outlineSvg_;
};

}  // namespace kadenzo::ui
