#pragma once

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// What the main window's overview tab shows besides the bridge's own values: the status dot, the
// confidence, the three tiers of the decision with the deciding one marked, the song, the
// intensity line, the pause button's title and the media source.
//
// Threads: main thread.
class OverviewModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  // A Theme colour name ("yellow", "green", "red", "gray").
  Q_PROPERTY(QString statusDotColor READ statusDotColor NOTIFY statusDotColorChanged)
  Q_PROPERTY(QString confidenceText READ confidenceText NOTIFY confidenceTextChanged)
  // The confidence limited to 0…1, for the progress bar.
  Q_PROPERTY(double confidenceFraction READ confidenceFraction NOTIFY confidenceFractionChanged)
  // One entry per tier in decision order: {source, title, reason, active}.
  Q_PROPERTY(QVariantList tiers READ tiers NOTIFY tiersChanged)
  Q_PROPERTY(QString songLine READ songLine NOTIFY songLineChanged)
  Q_PROPERTY(QString intensityLine READ intensityLine NOTIFY intensityLineChanged)
  Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY pauseTitleChanged)
  Q_PROPERTY(QString mediaSourceText READ mediaSourceText NOTIFY mediaSourceTextChanged)
  // The detection modes in order: {value (the raw value), label}.
  Q_PROPERTY(QVariantList modes READ modes CONSTANT)

 public:
  explicit OverviewModel(QObject* parent = nullptr);

  [[nodiscard]] QString statusDotColor() const { return statusDotColor_; }
  [[nodiscard]] QString confidenceText() const { return confidenceText_; }
  [[nodiscard]] double confidenceFraction() const { return confidenceFraction_; }
  [[nodiscard]] QVariantList tiers() const { return tiers_; }
  [[nodiscard]] QString songLine() const { return songLine_; }
  [[nodiscard]] QString intensityLine() const { return intensityLine_; }
  [[nodiscard]] QString pauseTitle() const { return pauseTitle_; }
  [[nodiscard]] QString mediaSourceText() const { return mediaSourceText_; }
  [[nodiscard]] QVariantList modes() const;

 Q_SIGNALS:
  void statusDotColorChanged();
  void confidenceTextChanged();
  void confidenceFractionChanged();
  void tiersChanged();
  void songLineChanged();
  void intensityLineChanged();
  void pauseTitleChanged();
  void mediaSourceTextChanged();

 private:
  QString statusDotColor_;
  QString confidenceText_;
  double confidenceFraction_ = 0;
  QVariantList tiers_;
  QString songLine_;
  QString intensityLine_;
  QString pauseTitle_;
  QString mediaSourceText_;
};

}  // namespace kadenzo::ui
