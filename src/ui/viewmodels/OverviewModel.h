#pragma once

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// What the main window's overview tab shows and does: the key's source (its raw value) and whether
// analysis runs, the status with its dot, the confidence, the three tiers of the decision with the
// deciding one marked, the decision's log and detail, the song, the intensity and its line, the
// detection mode, the pause button's title, the media source and the last message; its writes and
// actions are the bridge's.
//
// Threads: main thread.
class OverviewModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString keySource READ keySource NOTIFY keySourceChanged)
  Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  // A Theme colour name ("yellow", "green", "red", "gray").
  Q_PROPERTY(QString statusDotColor READ statusDotColor NOTIFY statusDotColorChanged)
  Q_PROPERTY(QString confidenceText READ confidenceText NOTIFY confidenceTextChanged)
  // The confidence limited to 0…1, for the progress bar.
  Q_PROPERTY(double confidenceFraction READ confidenceFraction NOTIFY confidenceFractionChanged)
  // One entry per tier in decision order: {source, title, reason, active}.
  Q_PROPERTY(QVariantList tiers READ tiers NOTIFY tiersChanged)
  Q_PROPERTY(QString decisionLog READ decisionLog NOTIFY decisionLogChanged)
  Q_PROPERTY(QString decisionDetail READ decisionDetail NOTIFY decisionDetailChanged)
  Q_PROPERTY(QString songLine READ songLine NOTIFY songLineChanged)
  // The intensity in percent; a write goes through the bridge's one intensity setter.
  Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY intensityChanged)
  Q_PROPERTY(QString intensityLine READ intensityLine NOTIFY intensityLineChanged)
  // The detection mode's raw value.
  Q_PROPERTY(QString detectionMode READ detectionMode WRITE setDetectionMode NOTIFY detectionModeChanged)
  Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY pauseTitleChanged)
  Q_PROPERTY(QString mediaSourceText READ mediaSourceText NOTIFY mediaSourceTextChanged)
  // "" without a message.
  Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY lastMessageChanged)
  // The detection modes in order: {value (the raw value), label}.
  Q_PROPERTY(QVariantList modes READ modes CONSTANT)

 public:
  explicit OverviewModel(QObject* parent = nullptr);

  [[nodiscard]] QString keySource() const { return keySource_; }
  [[nodiscard]] bool isAnalyzing() const { return isAnalyzing_; }
  [[nodiscard]] QString statusText() const { return statusText_; }
  [[nodiscard]] QString statusDotColor() const { return statusDotColor_; }
  [[nodiscard]] QString confidenceText() const { return confidenceText_; }
  [[nodiscard]] double confidenceFraction() const { return confidenceFraction_; }
  [[nodiscard]] QVariantList tiers() const { return tiers_; }
  [[nodiscard]] QString decisionLog() const { return decisionLog_; }
  [[nodiscard]] QString decisionDetail() const { return decisionDetail_; }
  [[nodiscard]] QString songLine() const { return songLine_; }
  [[nodiscard]] double intensity() const { return intensity_; }
  void setIntensity(double percent);
  [[nodiscard]] QString intensityLine() const { return intensityLine_; }
  [[nodiscard]] QString detectionMode() const { return detectionMode_; }
  void setDetectionMode(const QString& rawValue);
  [[nodiscard]] QString pauseTitle() const { return pauseTitle_; }
  [[nodiscard]] QString mediaSourceText() const { return mediaSourceText_; }
  [[nodiscard]] QString lastMessage() const { return lastMessage_; }
  [[nodiscard]] QVariantList modes() const;

  // ---- actions (the tab's buttons) ----
  Q_INVOKABLE void refreshMedia();
  Q_INVOKABLE void togglePause();
  Q_INVOKABLE void toggleFloating();
  Q_INVOKABLE void reapplyKey();
  // Empties the event log.
  Q_INVOKABLE void clearLog();

 Q_SIGNALS:
  void keySourceChanged();
  void isAnalyzingChanged();
  void statusTextChanged();
  void statusDotColorChanged();
  void confidenceTextChanged();
  void confidenceFractionChanged();
  void tiersChanged();
  void decisionLogChanged();
  void decisionDetailChanged();
  void songLineChanged();
  void intensityChanged();
  void intensityLineChanged();
  void detectionModeChanged();
  void pauseTitleChanged();
  void mediaSourceTextChanged();
  void lastMessageChanged();

 private:
  QString keySource_;
  bool isAnalyzing_ = false;
  QString statusText_;
  QString statusDotColor_;
  QString confidenceText_;
  double confidenceFraction_ = 0;
  QVariantList tiers_;
  QString decisionLog_;
  QString decisionDetail_;
  QString songLine_;
  double intensity_ = 0;
  QString intensityLine_;
  QString detectionMode_;
  QString pauseTitle_;
  QString mediaSourceText_;
  QString lastMessage_;
};

}  // namespace kadenzo::ui
