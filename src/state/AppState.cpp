// Construction, bootstrap, shutdown, the wiring of the services, the two periodic timers, the
// event log and the record lists.

#include "state/AppState.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <utility>

#include "cloud/FeishuSyncManager.h"
#include "midi/MacroCCStrategy.h"
#include "persistence/SettingsStore.h"
#include "runtime/PostIfAlive.h"
#include "state/StateTexts.h"
#include "storage/KeyDatabase.h"

namespace kadenzo {

namespace {

// "HH:mm:ss" of `t` in the local time zone.
std::string clockText(runtime::TimePoint t) {
  const std::time_t seconds =
      static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

// Whether anything (a file, a link) is at `path`; a link is not followed.
bool somethingAt(const std::optional<std::filesystem::path>& path) {
  std::error_code ignored;
  return path && std::filesystem::exists(std::filesystem::symlink_status(*path, ignored));
}

}  // namespace

std::shared_ptr<AppState> AppState::create(Services services) {
  // The desktop's keyring may ask the user to unlock it before it gives the app secret: the secret
  // is read in the background, and the state is built and started without it. (Its answer comes
  // in a later main-queue turn, once the state below exists.)
  auto arrival = std::make_shared<std::weak_ptr<AppState>>();
  services.settings.readAppSecretAhead([arrival] {
    if (const auto self = arrival->lock()) self->appSecretArrived();
  });
  std::shared_ptr<AppState> state(new AppState(std::move(services)));
  *arrival = state;
  // The keyring may refuse a saved secret only after the save answered: the warning comes then.
  state->settings_.setSecretStoreProblemHandler([weak = std::weak_ptr<AppState>(state)] {
    const auto self = weak.lock();
    if (!self) return;
    if (const auto warning = self->unkeptSecretWarning()) self->log("⚠️ " + *warning);
  });
  return state;
}

AppState::AppState(Services services)
    : mainQueue_(services.mainQueue),
      clock_(services.clock),
      settings_(services.settings),
      db_(services.db),
      detectors_(std::move(services.detectors)),
      windowCoordinator_(services.windowCoordinator ? std::move(services.windowCoordinator)
                                                    : std::make_shared<WindowCoordinatorHook>()) {
  assert(services.midiBackend && "the MIDI controller needs a backend");

  midi_ = std::make_unique<MIDIController>(std::move(services.midiBackend));
  intensityController_ = std::make_unique<IntensityOutputController>(*midi_);
  mediaMonitor_ = std::make_unique<MediaMonitor>(mainQueue_, std::move(services.mediaPlatform));

  mapping = settings_.mapping();
  detectionMode = settings_.detectionMode();
  intensity = settings_.intensity();
  isAlwaysOnTop = settings_.isAlwaysOnTop();
  opacity = settings_.opacity();
  isFloatingVisible = settings_.isFloatingVisible();
  demoMode = settings_.demoMode();
  broadcastAllChannels = settings_.broadcastAllChannels();
  feishuConfig = settings_.feishuConfig();
  stabilizerConfig = settings_.stabilizerConfig();

  decisionEngine_ = std::make_unique<KeyDecisionEngine>(db_, KeyStabilizer(settings_.stabilizerConfig()), clock_);
  syncManager_ = std::make_unique<FeishuSyncManager>(db_, settings_, services.httpTransport, mainQueue_, clock_,
                                                     std::move(services.cloudOptions));
  syncState = syncManager_->currentState();

  // From here on, every assignment of these properties stores and applies the setting.
  installObservers();
}

AppState::~AppState() {
  settings_.setSecretStoreProblemHandler({});
  settingsCheck_.cancel();
  heartbeat_.cancel();
  sweepTimer_.cancel();
  uiTimer_.cancel();
}

void AppState::installObservers() {
  detectionMode.setObserver([this] {
    settings_.setDetectionMode(*detectionMode);
    settingStored("检测模式");
    if (detector_) detector_->setMode(*detectionMode);
  });
  intensity.setObserver([this] {
    settings_.setIntensity(*intensity);
    settingStored("强度");
    sendIntensity(false);
  });
  broadcastAllChannels.setObserver([this] {
    settings_.setBroadcastAllChannels(*broadcastAllChannels);
    settingStored("全通道广播");
    macroStrategy().setBroadcastAllChannels(*broadcastAllChannels);
  });
  isAlwaysOnTop.setObserver([this] {
    settings_.setAlwaysOnTop(*isAlwaysOnTop);
    settingStored("浮窗设置");
    windowCoordinator_->applyFloatingAppearance();
  });
  opacity.setObserver([this] {
    settings_.setOpacity(*opacity);
    settingStored("浮窗设置");
    windowCoordinator_->applyFloatingAppearance();
  });
  isFloatingVisible.setObserver([this] {
    settings_.setFloatingVisible(*isFloatingVisible);
    settingStored("浮窗设置");
  });
  demoMode.setObserver([this] {
    settings_.setDemoMode(*demoMode);
    settingStored("演示模式");
    rebuildDetector();
  });
}

// ---- life ----

void AppState::bootstrap() {
  const std::weak_ptr<AppState> weak = weak_from_this();

  midi_->onStateChange = [weak, &queue = mainQueue_](const MIDIController::State& state) {
    runtime::postIfAlive(queue, weak, [state](AppState& self) { self.handleMidiState(state); });
  };
  midi_->onEvent = [weak, &queue = mainQueue_](const std::string& text) {
    runtime::postIfAlive(queue, weak, [text](AppState& self) { self.log(text); });
  };
  // A source the service made late or made again, and a program that connects to the source: the
  // listeners get the key and the intensity, as after a start.
  const auto resend = [weak, &queue = mainQueue_] {
    runtime::postIfAlive(queue, weak, [](AppState& self) {
      self.reapplyKey();
      self.sendIntensity(true);
    });
  };
  midi_->onRestored = resend;
  midi_->onListenerConnected = resend;

  macroStrategy().setBroadcastAllChannels(*broadcastAllChannels);
  // Its reports arrive one turn later: a failure is logged after the ready line below.
  midi_->start(mapping->virtualSourceName);

  wireDecisionEngine();
  wireSyncManager();
  bootstrapped_ = true;
  if (!settings_.appSecretPending()) reportUnreadableSecret();

  mediaMonitor_->onChange = [weak, &queue = mainQueue_](std::optional<SongIdentity> identity) {
    runtime::postIfAlive(queue, weak, [identity = std::move(identity)](AppState& self) { self.handleMediaChange(identity); });
  };
  mediaMonitor_->start();
  mediaSourceLabel = std::string(mediaMonitor_->bridge().isAvailable() ? texts::kMediaSourceNowPlaying
                                                                       : texts::kMediaSourceFallback);

  rebuildDetector();
  refreshLocalStores();
  if (const std::optional<std::string> problem = settings_.loadProblem()) log("⚠️ " + *problem);
  reportLibraryAvailability();

  const MacroControlConfig& macro = mapping->macro;
  log("Kadenzo 就绪：三级基调决策 + 宏控制 CC（Root #" + std::to_string(macro.rootCC) + " / Scale #" +
      std::to_string(macro.scaleCC) + "，通道 " +
      (*broadcastAllChannels ? std::string("1–16 广播") : std::to_string(macro.channel)));

  reapplyKey();
  sendIntensity(true);

  startTimer(heartbeat_, kHeartbeatSeconds, [](AppState& self) { self.heartbeatTick(); });
  startTimer(uiTimer_, kDisplaySeconds, [](AppState& self) { self.displayTick(); });

  if (feishuConfig->autoSyncOnLaunch) syncNow(false);
}

void AppState::shutdown() {
  for (TimerSlot* slot : {&heartbeat_, &sweepTimer_, &uiTimer_, &settingsCheck_}) {
    slot->cancel();
    *slot = {};
  }
  mediaMonitor_->stop();
  if (detector_) detector_->stopDetection();
  macroStrategy().reset();
  midi_->stop();
}

// ---- wiring ----

void AppState::wireDecisionEngine() {
  const std::weak_ptr<AppState> weak = weak_from_this();
  decisionEngine_->onResult = [weak, &queue = mainQueue_](const KeyResult& result) {
    runtime::postIfAlive(queue, weak, [result](AppState& self) { self.apply(result); });
  };
  decisionEngine_->onStateChange = [weak](const KeyDecisionEngine::Snapshot& snapshot) {
    if (const auto self = weak.lock()) self->applySnapshot(snapshot);
  };
  decisionEngine_->onLog = [weak](const std::string& text) {
    if (const auto self = weak.lock()) self->log(text);
  };
  decisionEngine_->stabilizer().setConfig(*stabilizerConfig);
  decisionEngine_->onStateChange(decisionEngine_->snapshot());
}

void AppState::applySnapshot(const KeyDecisionEngine::Snapshot& snapshot) {
  stabilizerSnapshot = snapshot.stabilizer;
  decisionLog = snapshot.lastDecisionLog;
  cloudMatch = snapshot.cloudMatch;
  isAnalyzing = snapshot.lockedSource ? false : snapshot.stabilizer.isAnalyzing;
}

void AppState::wireSyncManager() {
  const std::weak_ptr<AppState> weak = weak_from_this();
  // Progress is posted to the main thread by the manager itself.
  syncManager_->onProgress = [weak](const std::string& text) {
    if (const auto self = weak.lock()) self->syncProgress = text;
  };
  // State and errors come from the sync worker; the state is not touched there.
  syncManager_->onStateChange = [weak, &queue = mainQueue_](const SyncState& state) {
    runtime::postIfAlive(queue, weak, [state](AppState& self) { self.syncState = state; });
  };
  syncManager_->onError = [weak, &queue = mainQueue_](const std::string& text) {
    runtime::postIfAlive(queue, weak, [text](AppState& self) {
      self.lastMessage = text;
      self.log("⚠️ " + text);
    });
  };
}

void AppState::handleMidiState(const MIDIController::State& state) {
  if (state.kind() == MIDIController::State::Kind::connected) {
    // A source back while detection is paused leaves it paused: nothing was sent.
    if (*status == SyncStatus::midiError) status = *isDetectionPaused ? SyncStatus::paused : SyncStatus::synced;
  } else {
    status = SyncStatus::midiError;
  }
}

// ---- timers ----

void AppState::startTimer(TimerSlot& slot, double intervalSeconds, std::function<void(AppState&)> tick) {
  slot.cancel();
  slot = mainQueue_.repeatEvery(runtime::fromSeconds(intervalSeconds),
                                [weak = weak_from_this(), tick = std::move(tick)] {
                                  if (const auto self = weak.lock()) tick(*self);
                                });
}

void AppState::heartbeatTick() {
  // A source that is not ready gets the key when it is back.
  if (*isDetectionPaused || !midi_->isReady()) return;
  // Through the change-only memory: normally nothing differs, so nothing goes out; a value that
  // did not go out before goes out now.
  if (macroStrategy().resendLast() && *status == SyncStatus::midiError) status = SyncStatus::synced;
}

void AppState::displayTick() {
  if (decisionEngine_->onStateChange) decisionEngine_->onStateChange(decisionEngine_->snapshot());
  mediaSourceLabel = mediaMonitor_->lastSource();
}

// ---- event log ----

void AppState::log(const std::string& message) {
  std::string line = "[" + clockText(clock_.now()) + "] " + message;
  if (mainQueue_.isMainThread()) {
    appendLog(std::move(line));
    return;
  }
  runtime::postIfAlive(mainQueue_, weak_from_this(),
             [line = std::move(line)](AppState& self) mutable { self.appendLog(std::move(line)); });
}

void AppState::appendLog(std::string line) {
  std::vector<std::string> lines = *midiLog;
  lines.insert(lines.begin(), std::move(line));
  if (lines.size() > kMaxLogLines) lines.resize(kMaxLogLines);
  midiLog = std::move(lines);
}

// ---- settings writes ----

void AppState::settingStored(std::string_view what) {
  if (std::find(unsavedSettings_.begin(), unsavedSettings_.end(), what) == unsavedSettings_.end()) {
    unsavedSettings_.emplace_back(what);
  }
  if (!settingsCheck_.isActive()) scheduleSettingsCheck();
}

void AppState::scheduleSettingsCheck() {
  settingsCheck_ = runtime::postAfterIfAlive(mainQueue_, runtime::fromSeconds(kSettingsCheckSeconds), weak_from_this(),
                                             [](AppState& self) { self.checkSettingsWritten(); });
}

void AppState::checkSettingsWritten() {
  const SettingsBackend::WriteStatus written = settings_.writeStatus();
  if (written.pending) {
    // Still on its way to the disk: looked at again later, without waiting for it here.
    scheduleSettingsCheck();
    return;
  }
  const runtime::MonotonicTime now = clock_.monotonicNow();
  if (written.error) {
    // Each setting is named at the start of its own burst, so that one told a moment ago does not
    // hide another that failed after it.
    std::string names;
    for (const std::string& name : unsavedSettings_) {
      const auto last = settingFailures_.find(name);
      const bool sameBurst = last != settingFailures_.end() &&
                             runtime::secondsBetween(last->second, now) <= kSettingsWarningGapSeconds;
      settingFailures_.insert_or_assign(name, now);
      if (!sameBurst) names += (names.empty() ? "" : "、") + name;
    }
    if (!names.empty()) log("⚠️ 设置未能保存（" + names + "），本次运行内仍然生效：" + *written.error);
  } else {
    // The newest write went through, and every write holds all the settings: all are stored.
    settingFailures_.clear();
  }
  unsavedSettings_.clear();
}

std::optional<std::string> AppState::settingSavedNow(std::string_view what) {
  const std::optional<std::string> error = settings_.flush();
  if (!error) return std::nullopt;
  std::string text = std::string(what) + "未能保存，本次运行内仍然生效：" + *error;
  log("⚠️ " + text);
  return text;
}

// ---- record lists ----

void AppState::reportLibraryAvailability() {
  for (const std::string& text : db_.movedAside()) log("⚠️ " + text);
  const KeyDatabase::Availability availability = db_.availability();
  if (availability.access == KeyDatabase::Access::readWrite) return;
  const std::string reason = availability.reason.value_or("-");
  // A file that cannot be opened is left as it is; say so, so that nobody fears it is lost.
  const std::string kept = somethingAt(db_.fileURL()) ? "，文件已原样保留" : "";
  const std::string text = availability.access == KeyDatabase::Access::readOnly
                               ? "本地曲库只能只读打开：已存的手动记录和云端缓存照常生效，新的更改暂时无法写入（每次写入时会重试）：" + reason
                               : "本地曲库不可用：手动记录、云端缓存和 AI 缓存暂不生效" + kept + "：" + reason;
  lastMessage = text;
  log("⚠️ " + text);
}

void AppState::refreshLocalStores() {
  manualRecords = db_.allManual();
  autoRecords = db_.allAuto();
  manualCount = static_cast<int>(manualRecords->size());
  autoCount = static_cast<int>(autoRecords->size());
  // The stored state as it is: a stored count of 0 stays 0 here.
  syncState = db_.syncState();
  const KeyDatabase::Availability availability = db_.availability();
  std::optional<std::string> problem;
  if (availability.access == KeyDatabase::Access::none) {
    problem = std::string(texts::kLibraryUnopenable) + availability.reason.value_or("-");
  }
  libraryProblem = std::move(problem);
}

MacroCCStrategy& AppState::macroStrategy() {
  if (!macroStrategy_) {
    macroStrategy_ = std::make_unique<MacroCCStrategy>(*midi_, mainQueue_, [weak = weak_from_this()](const std::string& line) {
      if (const auto self = weak.lock()) self->log(line);
    });
  }
  return *macroStrategy_;
}

}  // namespace kadenzo
