#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/FeishuTableClient.h"
#include "decision/KeyDecisionEngine.h"
#include "decision/KeyStabilizer.h"
#include "detection/KeyDetectorProtocol.h"
#include "media/MediaMonitor.h"
#include "midi/IntensityOutputController.h"
#include "midi/MIDIController.h"
#include "midi/MacroCCRole.h"
#include "midi/MidiBackend.h"
#include "models/FeishuConfig.h"
#include "models/KeyResult.h"
#include "models/KeySignature.h"
#include "models/MIDIMapping.h"
#include "models/Records.h"
#include "models/SongIdentity.h"
#include "models/StabilizerConfig.h"
#include "models/Status.h"
#include "models/TuningPluginPreset.h"
#include "runtime/Clock.h"
#include "runtime/MainQueue.h"
#include "state/DetectorFactory.h"
#include "state/Published.h"
#include "state/WindowCoordinatorHook.h"

namespace kadenzo {

class FeishuSyncManager;
class HttpTransport;
class KeyDatabase;
class MacroCCStrategy;
class SettingsStore;

// The one observable state of the program. It owns every service (the MIDI controller with its
// virtual source, the media monitor, the decision engine with its stabilizer, the cloud sync
// manager and the current detector), installs their callbacks, is the delegate of the detector it
// built, publishes everything the views show, sends decided keys and the intensity over MIDI, and
// carries out every user action.
//
// Life: create() builds the services and reads the settings (nothing is started, stored or sent);
// bootstrap() starts everything, once, after the windows exist; shutdown() stops everything, once,
// when the program ends.
//
// Published properties notify before every assignment (see Published). Views read them, subscribe
// to them, and assign the settings among them directly (intensity, detectionMode,
// broadcastAllChannels, isAlwaysOnTop, opacity, demoMode, mapping before commitMapping(), midiLog);
// the observers installed at the end of construction then store and apply the setting.
//
// Threads: main thread only (the thread of the injected main queue), except log(), which may be
// called from any thread. Handlers installed on the services hold the state weakly and do nothing
// once it is gone; the MIDI controller's, the media monitor's and the decision engine's result
// handlers act one main-queue turn after they are called, the decision engine's state handler and
// the detector delegate act at once, and the sync manager's state and error reports (made on its
// worker) are applied on the main thread.
class AppState final : public KeyDetectorDelegate, public std::enable_shared_from_this<AppState> {
 public:
  // What the state is built from. The references must outlive the state.
  struct Services {
    runtime::MainQueue& mainQueue;
    runtime::Clock& clock;
    SettingsStore& settings;
    KeyDatabase& db;
    // The operating system's MIDI service, owned by the MIDI controller.
    std::unique_ptr<MidiBackend> midiBackend;
    // The now-playing service, script runner and window system of the media monitor.
    MediaMonitor::Platform mediaPlatform;
    DetectorFactory detectors;
    // The cloud client's transport and options (the open-API base address among them).
    HttpTransport& httpTransport;
    FeishuTableClient::Options cloudOptions = {};
    // The shell's window coordinator; none: appearance changes are only stored.
    std::shared_ptr<WindowCoordinatorHook> windowCoordinator = nullptr;
  };

  // The reason shown for a decided key whose result carries no text of its own.
  [[nodiscard]] static std::string_view sourceReason(KeySource source);
  // The label of a detection mode ("AI 实时输入", "伴奏播放器").
  [[nodiscard]] static std::string_view modeLabel(DetectionMode mode);

  static constexpr std::size_t kMaxLogLines = 160;
  static constexpr double kHeartbeatSeconds = 2.0;
  static constexpr double kDisplaySeconds = 0.5;
  static constexpr double kIntensityThrottleSeconds = 0.05;
  static constexpr double kSweepStepSeconds = 0.18;
  static constexpr double kIntensitySweepStepSeconds = 0.15;
  static constexpr int kCloudListLimit = 120;
  // A setting's write is checked this long after it was stored; failures of one setting found by
  // checks at most kSettingsWarningGapSeconds apart make one burst, told once.
  static constexpr double kSettingsCheckSeconds = 1.0;
  static constexpr double kSettingsWarningGapSeconds = 10.0;

  [[nodiscard]] static std::shared_ptr<AppState> create(Services services);
  ~AppState() override;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  template <class T>
  using Property = Published<T, AppState>;

  // Told before any published property changes, and by operations that change the state as a whole.
  ChangeSignal objectWillChange;

  // ---- published state (declaration order is the order of the table of properties) ----
  Property<KeySignature> currentKey{KeySignature{PitchClass::A, KeyMode::minor}, objectWillChange};
  Property<std::optional<KeySource>> keySource{std::nullopt, objectWillChange};
  Property<double> confidence{0.0, objectWillChange};
  Property<SyncStatus> status{SyncStatus::detecting, objectWillChange};
  Property<std::optional<SongIdentity>> song{std::nullopt, objectWillChange};
  Property<bool> isDetectionPaused{false, objectWillChange};
  Property<bool> isAnalyzing{false, objectWillChange};
  Property<KeyStabilizer::Snapshot> stabilizerSnapshot{KeyStabilizer::Snapshot::idle, objectWillChange};
  Property<std::string> decisionDetail{"", objectWillChange};
  Property<std::string> decisionLog{"", objectWillChange};
  Property<std::optional<CloudMatch>> cloudMatch{std::nullopt, objectWillChange};
  // Stored under "pzk.detection.mode" and handed to the running detector.
  Property<DetectionMode> detectionMode{DetectionMode::player, objectWillChange};
  // The effective cloud configuration.
  Property<FeishuConfig> feishuConfig{FeishuConfig{}, objectWillChange};
  Property<SyncState> syncState{SyncState::empty, objectWillChange};
  Property<std::string> syncProgress{"", objectWillChange};
  Property<std::vector<CloudSong>> cloudSearchResults{{}, objectWillChange};
  Property<std::string> cloudSearchQuery{"", objectWillChange};
  Property<StabilizerConfig> stabilizerConfig{StabilizerConfig{}, objectWillChange};
  Property<std::vector<ManualKeyRecord>> manualRecords{{}, objectWillChange};
  Property<std::vector<AutoKeyRecord>> autoRecords{{}, objectWillChange};
  Property<int> manualCount{0, objectWillChange};
  Property<int> autoCount{0, objectWillChange};
  // Why the local library cannot be opened at all (texts::kLibraryUnopenable and the reason), so
  // that its lists are not taken for empty ones; none while it can be read.
  Property<std::optional<std::string>> libraryProblem{std::nullopt, objectWillChange};
  // Percent. Stored clamped to 0...100 (the published value is not clamped), then sent, throttled.
  Property<double> intensity{0.0, objectWillChange};
  // The operations that edit it store it themselves.
  Property<MIDIMapping> mapping{MIDIMapping{}, objectWillChange};
  // Stored and copied into the key output.
  Property<bool> broadcastAllChannels{false, objectWillChange};
  // Stored and applied to the floating panel through the window coordinator.
  Property<bool> isAlwaysOnTop{true, objectWillChange};
  // Stored clamped to 0.35...1.0 (the published value is not clamped), then applied to the panel.
  Property<double> opacity{1.0, objectWillChange};
  // Stored.
  Property<bool> isFloatingVisible{true, objectWillChange};
  // Stored; the detector is rebuilt.
  Property<bool> demoMode{false, objectWillChange};
  // The event log, newest line first, at most kMaxLogLines lines.
  Property<std::vector<std::string>> midiLog{{}, objectWillChange};
  Property<std::optional<std::string>> lastMessage{std::nullopt, objectWillChange};
  Property<std::optional<std::string>> lastCalibrationValue{std::nullopt, objectWillChange};
  Property<std::string> mediaSourceLabel{"未启动", objectWillChange};

  // ---- life ----
  void bootstrap();
  void shutdown();

  // Appends "[HH:mm:ss] message" (local time of the call) to midiLog: at once on the main thread,
  // else one main-queue turn later (dropped when the state is gone by then). Any thread.
  void log(const std::string& message);
  // Reloads the record lists, their counts, the stored sync state and whether the library can be
  // opened from the database.
  void refreshLocalStores();
  // A setting named `what` was handed to the settings store (by the state's own observers, or by
  // the floating panel's controller for the panel's position): its write is checked a little later
  // without waiting for it, and a failure is logged once per burst of that setting (a dragged
  // slider stores many times; another setting failing meanwhile is named on a line of its own).
  void settingStored(std::string_view what);

  // ---- key output ----
  // Sends the current key again with every value forced, when the source is ready and detection
  // is not paused; the status becomes synced.
  void reapplyKey();
  // Sends the intensity when the source is ready. An unforced send is a change: a change within
  // 50 ms of the last change sent (50 ms included) is dropped. A forced send (the unchanged value
  // again) is always made and does not hold back the change that follows it.
  void sendIntensity(bool force);
  // Stores `mapping` (assigned by the mapping editor) and sends key and intensity with it. When the
  // mapping could not be stored, the log says so and why (and not that it was saved); the mapping
  // is used all the same.
  void commitMapping();
  // Renames the virtual MIDI source (trimmed; empty names are ignored) and restarts it. The
  // unchanged name restarts only a source that is not ready or has failed.
  void updateVirtualSourceName(const std::string& name);

  // ---- library and cloud ----
  // The user's key for the current song: stored when the song is known, applied either way. When
  // the song is unknown, or the database refuses the record, lastMessage says it was not stored.
  void manuallyCorrect(KeySignature key);
  void clearManualRecord(const ManualKeyRecord& record);
  // Tests the cloud connection on the sync manager's worker; `completion` gets the report
  // ("✅ ..." or "❌ ...") on the main thread, after the sync state and lists are reloaded. While
  // the app secret is still being read, the test starts once it is in (or once the credential
  // store has given up on it). A saved secret that cannot be read fails the test and the sync
  // without asking the cloud.
  void testCloudConnection(std::function<void(const std::string& report)> completion = {});
  // A full cloud sync on the sync manager's worker (the flag changes nothing); `completion` runs on
  // the main thread after the sync state and lists are reloaded. While the app secret is still
  // being read, the sync starts once it is in.
  void syncNow(bool force, std::function<void()> completion = {});
  void clearCloudCache();
  // The last search's results, or else the first kCloudListLimit rows of the mirror.
  [[nodiscard]] std::vector<CloudSong> cloudPreview();
  void searchCloud(const std::string& query);
  void clearAutoCache();
  // The stored cloud settings with the built-in values blanked.
  [[nodiscard]] FeishuConfig feishuOverrides() const;
  // Stores the overrides (the app secret once) and applies them. With `keepStoredSecret` the app
  // secret of `overrides` is ignored and the stored one stays, also one still being read. Returns
  // the text of the failure (also logged) when the overrides could not be stored; they apply for
  // this run all the same.
  std::optional<std::string> applyFeishuOverrides(const FeishuConfig& overrides, bool keepStoredSecret = false);
  // True while the stored app secret is still being read: the desktop's keyring may be asking the
  // user to unlock it. Until then feishuConfig carries the built-in secret, and the overrides an
  // empty one.
  [[nodiscard]] bool isAppSecretPending() const;
  // When the user's app secret is kept for this run only (the desktop cannot keep it): the warning
  // that says so and why; none otherwise.
  [[nodiscard]] std::optional<std::string> unkeptSecretWarning() const;
  void updateStabilizerConfig(const StabilizerConfig& config);

  // ---- calibration and sweeps ----
  [[nodiscard]] int rootCCValue() const;
  [[nodiscard]] int scaleCCValue() const;
  [[nodiscard]] int rootValue(PitchClass pitchClass) const;
  // Edits the macro settings in place and stores them; `resend` sends the current key forced.
  void updateMacro(bool resend, const std::function<void(MacroControlConfig&)>& edit);
  void setScaleSteps(int count);
  // A plug-in preset, or none for a custom scale list.
  void selectTuningPlugin(const std::optional<TuningPluginPreset>& preset);
  void recalcScaleValues();
  void adjustRoot(PitchClass pitchClass, int delta);
  void clearRootOverride(PitchClass pitchClass);
  void clearAllRootOverrides();
  void adjustScale(bool major, int delta);
  // Moves the Root or Scale controller through 0...127 for MIDI learn, then restores the key.
  void sweep(MacroCCRole role);
  // Moves the intensity controller through 0...127, then restores the intensity. Needs a ready source.
  void sweepIntensity();

  // ---- status, detection and media ----
  void togglePause();
  void cycleDetectionMode();
  void refreshMedia();

  // KeyDetectorDelegate: called by the current detector on the main thread.
  void keyDetectorDidChangeState(KeyDetectorProtocol& detector, DetectorState state) override;
  void keyDetectorDidUpdateIdentity(KeyDetectorProtocol& detector, const SongIdentity& identity) override;
  void keyDetectorDidDetect(KeyDetectorProtocol& detector, const KeyResult& result) override;
  void keyDetectorDidEmitMessage(KeyDetectorProtocol& detector, const std::string& message) override;

 private:
  using TimerSlot = runtime::TimerHandle;

  explicit AppState(Services services);

  void installObservers();
  void wireDecisionEngine();
  void wireSyncManager();
  void startTimer(TimerSlot& slot, double intervalSeconds, std::function<void(AppState&)> tick);
  void heartbeatTick();
  void displayTick();
  void appendLog(std::string line);

  void apply(const KeyResult& result);
  void handleMidiState(const MIDIController::State& state);
  void applySnapshot(const KeyDecisionEngine::Snapshot& snapshot);
  MacroCCStrategy& macroStrategy();
  void storeMapping();
  void scheduleSettingsCheck();
  void checkSettingsWritten();
  // Waits for the settings store's writes; when they failed, logs that `what` was not stored and
  // why, and returns that text.
  std::optional<std::string> settingSavedNow(std::string_view what);
  void forcedResend();
  void applyTuningPlugin(const TuningPluginPreset& preset);
  void stopSweep();
  void finishCloudOperation();
  // The stored app secret is in (read, or replaced by a save): the configuration takes it, and the
  // cloud work that waited for it starts.
  void appSecretArrived();
  // Runs `work` now, or once the app secret is in; false when it has to wait.
  bool whenAppSecretKnown(std::function<void()> work);
  // Tells the log when a secret saved earlier cannot be read.
  void reportUnreadableSecret();
  // Tells the log and the status when the key database is read-only or missing, and why.
  void reportLibraryAvailability();

  void rebuildDetector();
  void handleMediaChange(const std::optional<SongIdentity>& identity);

  // Immutable after construction.
  runtime::MainQueue& mainQueue_;
  runtime::Clock& clock_;
  SettingsStore& settings_;
  KeyDatabase& db_;
  const DetectorFactory detectors_;
  const std::shared_ptr<WindowCoordinatorHook> windowCoordinator_;

  // Main thread only.
  std::unique_ptr<MIDIController> midi_;
  std::unique_ptr<MacroCCStrategy> macroStrategy_;  // made on first use
  std::unique_ptr<IntensityOutputController> intensityController_;
  std::unique_ptr<MediaMonitor> mediaMonitor_;
  std::unique_ptr<KeyDecisionEngine> decisionEngine_;
  std::unique_ptr<FeishuSyncManager> syncManager_;
  std::shared_ptr<KeyDetectorProtocol> detector_;
  TimerSlot heartbeat_;
  TimerSlot sweepTimer_;
  TimerSlot uiTimer_;
  // Monotonic time of the last intensity change sent; none stands for the distant past.
  std::optional<runtime::MonotonicTime> lastIntensitySend_;
  // The settings stored since the last check of their write, the pending check, and for each
  // setting the time of the last check that found its write failed (all forgotten once a check
  // finds the settings written).
  std::vector<std::string> unsavedSettings_;
  TimerSlot settingsCheck_;
  std::map<std::string, runtime::MonotonicTime, std::less<>> settingFailures_;
  bool bootstrapped_ = false;
  // Cloud work asked for while the app secret was still being read, in order.
  std::vector<std::function<void()>> awaitingSecret_;
};

}  // namespace kadenzo
