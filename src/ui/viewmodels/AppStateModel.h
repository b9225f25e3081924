#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "state/Published.h"
#include "ui/viewmodels/TrackedProperties.h"

namespace kadenzo {
class AppState;
namespace runtime {
class MainQueue;
class Clock;
}  // namespace runtime
}  // namespace kadenzo

namespace kadenzo::ui {

class ShellCommands;

// The one bridge between the application state and the views. Every published property of the
// state that more than one view reads is a property here, with a NOTIFY signal; the settings that
// views change are writable and write through the state's property (whose observer stores and
// applies them); user actions are invokable methods.
//
// The state tells its listeners before a value is stored, so this model never signals from that
// notice: it schedules one refresh on the Qt event loop, which recomputes every property from the
// state once the new values are in place and signals each property whose value changed, exactly
// once per change. A burst of assignments in one turn of the event loop ends in one refresh.
// After every refresh, changed or not, refreshed() tells the views' own models (which derive their
// texts from the state) to recompute theirs.
//
// The intensity has one setter, setIntensity(), for every view that turns it (the panel's knob and
// slider, the overview's slider), each through its own model. The knob turns it by many small
// steps, each starting from the value the last one left, so a write of the intensity is not left
// to the scheduled refresh: it refreshes at once, and the bridge and every view's model hold the
// new value before the write returns.
//
// Keys reach QML as the root's pitch-class number (0 = C … 11 = B) and a minor flag; sources,
// statuses and detection modes as their raw values ("manual", "detecting", "liveAI" …; an
// undecided source is "").
//
// Threads: main thread only (the state's thread).
class AppStateModel final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The shell creates the one model of the application state.")

  Q_PROPERTY(QString currentKeyText READ currentKeyText NOTIFY currentKeyTextChanged)
  Q_PROPERTY(int currentKeyRoot READ currentKeyRoot NOTIFY currentKeyRootChanged)
  Q_PROPERTY(bool currentKeyMinor READ currentKeyMinor NOTIFY currentKeyMinorChanged)
  Q_PROPERTY(QString keySource READ keySource NOTIFY keySourceChanged)
  Q_PROPERTY(double confidence READ confidence NOTIFY confidenceChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(bool hasSong READ hasSong NOTIFY hasSongChanged)
  Q_PROPERTY(QString songTitle READ songTitle NOTIFY songTitleChanged)
  Q_PROPERTY(QString songArtist READ songArtist NOTIFY songArtistChanged)
  Q_PROPERTY(QString songDisplayName READ songDisplayName NOTIFY songDisplayNameChanged)
  Q_PROPERTY(bool isDetectionPaused READ isDetectionPaused NOTIFY isDetectionPausedChanged)
  Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
  Q_PROPERTY(QString decisionDetail READ decisionDetail NOTIFY decisionDetailChanged)
  Q_PROPERTY(QString decisionLog READ decisionLog NOTIFY decisionLogChanged)
  Q_PROPERTY(QString detectionMode READ detectionMode WRITE setDetectionMode NOTIFY detectionModeChanged)
  Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY modeLabelChanged)
  Q_PROPERTY(QString syncProgress READ syncProgress NOTIFY syncProgressChanged)
  Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY intensityChanged)
  Q_PROPERTY(bool broadcastAllChannels READ broadcastAllChannels WRITE setBroadcastAllChannels NOTIFY broadcastAllChannelsChanged)
  Q_PROPERTY(bool isAlwaysOnTop READ isAlwaysOnTop WRITE setAlwaysOnTop NOTIFY isAlwaysOnTopChanged)
  Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
  Q_PROPERTY(bool isFloatingVisible READ isFloatingVisible NOTIFY isFloatingVisibleChanged)
  Q_PROPERTY(bool demoMode READ demoMode WRITE setDemoMode NOTIFY demoModeChanged)
  Q_PROPERTY(QStringList midiLog READ midiLog WRITE setMidiLog NOTIFY midiLogChanged)
  Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY lastMessageChanged)
  Q_PROPERTY(QString lastCalibrationValue READ lastCalibrationValue NOTIFY lastCalibrationValueChanged)
  Q_PROPERTY(QString mediaSourceLabel READ mediaSourceLabel NOTIFY mediaSourceLabelChanged)
  Q_PROPERTY(int rootCC READ rootCC NOTIFY rootCCChanged)
  Q_PROPERTY(int scaleCC READ scaleCC NOTIFY scaleCCChanged)
  Q_PROPERTY(int rootCCValue READ rootCCValue NOTIFY rootCCValueChanged)
  Q_PROPERTY(int scaleCCValue READ scaleCCValue NOTIFY scaleCCValueChanged)
  Q_PROPERTY(int intensityCCNumber READ intensityCCNumber NOTIFY intensityCCNumberChanged)
  Q_PROPERTY(QString virtualSourceName READ virtualSourceName NOTIFY virtualSourceNameChanged)

 public:
  // `state`, `mainQueue` and `clock` must outlive the model; `shell` may be null (then the window
  // commands do nothing) and is set later by the shell when its coordinator exists.
  AppStateModel(AppState& state, runtime::MainQueue& mainQueue, runtime::Clock& clock, QObject* parent = nullptr);
  ~AppStateModel() override;

  // For the views' own models (C++), which read the state directly and call its operations.
  [[nodiscard]] AppState& state() const { return state_; }
  [[nodiscard]] runtime::MainQueue& mainQueue() const { return mainQueue_; }
  [[nodiscard]] runtime::Clock& clock() const { return clock_; }
  void setShellCommands(ShellCommands* shell) { shell_ = shell; }

  // Recomputes every property now and signals the changed ones (normally scheduled by a change).
  void refresh();

  QString currentKeyText() const { return currentKeyText_; }
  int currentKeyRoot() const { return currentKeyRoot_; }
  bool currentKeyMinor() const { return currentKeyMinor_; }
  QString keySource() const { return keySource_; }
  double confidence() const { return confidence_; }
  QString status() const { return status_; }
  QString statusText() const { return statusText_; }
  bool hasSong() const { return hasSong_; }
  QString songTitle() const { return songTitle_; }
  QString songArtist() const { return songArtist_; }
  QString songDisplayName() const { return songDisplayName_; }
  bool isDetectionPaused() const { return isDetectionPaused_; }
  bool isAnalyzing() const { return isAnalyzing_; }
  QString decisionDetail() const { return decisionDetail_; }
  QString decisionLog() const { return decisionLog_; }
  QString detectionMode() const { return detectionMode_; }
  QString modeLabel() const { return modeLabel_; }
  QString syncProgress() const { return syncProgress_; }
  double intensity() const { return intensity_; }
  bool broadcastAllChannels() const { return broadcastAllChannels_; }
  bool isAlwaysOnTop() const { return isAlwaysOnTop_; }
  double opacity() const { return opacity_; }
  bool isFloatingVisible() const { return isFloatingVisible_; }
  bool demoMode() const { return demoMode_; }
  QStringList midiLog() const { return midiLog_; }
  QString lastMessage() const { return lastMessage_; }
  QString lastCalibrationValue() const { return lastCalibrationValue_; }
  QString mediaSourceLabel() const { return mediaSourceLabel_; }
  int rootCC() const { return rootCC_; }
  int scaleCC() const { return scaleCC_; }
  int rootCCValue() const { return rootCCValue_; }
  int scaleCCValue() const { return scaleCCValue_; }
  int intensityCCNumber() const { return intensityCCNumber_; }
  QString virtualSourceName() const { return virtualSourceName_; }

  // Writes go through the state's published properties (their observers store and apply them).
  void setDetectionMode(const QString& rawValue);
  // The one place that writes the intensity (percent); reported at once (see above).
  void setIntensity(double percent);
  void setBroadcastAllChannels(bool on);
  void setAlwaysOnTop(bool on);
  void setOpacity(double alpha);
  void setDemoMode(bool on);
  // The views only ever empty the log.
  void setMidiLog(const QStringList& lines);

  // ---- actions ----
  // The user's key for the playing song (stored when the song is identified).
  Q_INVOKABLE void manuallyCorrect(int root, bool minor);
  Q_INVOKABLE void togglePause();
  Q_INVOKABLE void cycleDetectionMode();
  Q_INVOKABLE void refreshMedia();
  Q_INVOKABLE void reapplyKey();
  Q_INVOKABLE void toggleFloating();
  Q_INVOKABLE void openMainWindow();
  Q_INVOKABLE void showAboutPanel();
  Q_INVOKABLE void showSupport();
  Q_INVOKABLE void quit();

 Q_SIGNALS:
  // After every refresh (also when nothing changed): the views' own models recompute then.
  void refreshed();

  void currentKeyTextChanged();
  void currentKeyRootChanged();
  void currentKeyMinorChanged();
  void keySourceChanged();
  void confidenceChanged();
  void statusChanged();
  void statusTextChanged();
  void hasSongChanged();
  void songTitleChanged();
  void songArtistChanged();
  void songDisplayNameChanged();
  void isDetectionPausedChanged();
  void isAnalyzingChanged();
  void decisionDetailChanged();
  void decisionLogChanged();
  void detectionModeChanged();
  void modeLabelChanged();
  void syncProgressChanged();
  void intensityChanged();
  void broadcastAllChannelsChanged();
  void isAlwaysOnTopChanged();
  void opacityChanged();
  void isFloatingVisibleChanged();
  void demoModeChanged();
  void midiLogChanged();
  void lastMessageChanged();
  void lastCalibrationValueChanged();
  void mediaSourceLabelChanged();
  void rootCCChanged();
  void scaleCCChanged();
  void rootCCValueChanged();
  void scaleCCValueChanged();
  void intensityCCNumberChanged();
  void virtualSourceNameChanged();

 private:
  void scheduleRefresh();

  AppState& state_;
  runtime::MainQueue& mainQueue_;
  runtime::Clock& clock_;
  ShellCommands* shell_ = nullptr;
  TrackedProperties tracked_;
  SubscriptionToken changeToken_ = 0;
  bool refreshScheduled_ = false;

  QString currentKeyText_;
  int currentKeyRoot_ = 0;
  bool currentKeyMinor_ = false;
  QString keySource_;
  double confidence_ = 0;
  QString status_;
  QString statusText_;
  bool hasSong_ = false;
  QString songTitle_;
  QString songArtist_;
  QString songDisplayName_;
  bool isDetectionPaused_ = false;
  bool isAnalyzing_ = false;
  QString decisionDetail_;
  QString decisionLog_;
  QString detectionMode_;
  QString modeLabel_;
  QString syncProgress_;
  double intensity_ = 0;
  bool broadcastAllChannels_ = false;
  bool isAlwaysOnTop_ = true;
  double opacity_ = 1;
  bool isFloatingVisible_ = true;
  bool demoMode_ = false;
  QStringList midiLog_;
  QString lastMessage_;
  QString lastCalibrationValue_;
  QString mediaSourceLabel_;
  int rootCC_ = 0;
  int scaleCC_ = 0;
  int rootCCValue_ = 0;
  int scaleCCValue_ = 0;
  int intensityCCNumber_ = 0;
  QString virtualSourceName_;
};

}  // namespace kadenzo::ui
