/*
 * Mirrors the application state into cached properties for QML and passes user input back to it.
 * The constructor registers a getter for each property, fills the caches and only then subscribes
 * to changes. From there a change notice leads to scheduleRefresh, a queued call and refresh,
 * which updates the caches. Setters write to the state and leave the caches alone, so a new value
 * comes back along that same path; the intensity alone takes a shortcut. Window commands go to the
 * shell instead.
 */
#include "ui/viewmodels/AppStateModel.h"

#include <QMetaObject>

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/ShellCommands.h"
#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui {

AppStateModel::AppStateModel(AppState& state, runtime::MainQueue& mainQueue, runtime::Clock& clock, QObject* parent)
    : QObject(parent), state_(state), mainQueue_(mainQueue), clock_(clock) {
  using M = AppStateModel;
  // The getters outlive this constructor. Capturing s by reference binds them to the AppState
  // object, not to the local name.
  const AppState& s = state_;
  auto& t = tracked_;
  // An entry ties together a cache member, its signal and the getter that recomputes it. A new
  // property needs all three, or its cache stays at the initial value.
  t.add(this, &M::currentKeyText_, &M::currentKeyTextChanged, [&s] { return qt(s.currentKey->description()); });
  t.add(this, &M::currentKeyRoot_, &M::currentKeyRootChanged, [&s] { return s.currentKey->root.id(); });
  t.add(this, &M::currentKeyMinor_, &M::currentKeyMinorChanged, [&s] { return s.currentKey->mode == KeyMode::minor; });
  t.add(this, &M::keySource_, &M::keySourceChanged, [&s] { return qt(texts::sourceRaw(*s.keySource)); });
  t.add(this, &M::confidence_, &M::confidenceChanged, [&s] { return *s.confidence; });
  t.add(this, &M::status_, &M::statusChanged, [&s] { return qt(rawValue(*s.status)); });
  t.add(this, &M::statusText_, &M::statusTextChanged, [&s] { return qt(texts::statusText(*s.status)); });
  t.add(this, &M::hasSong_, &M::hasSongChanged, [&s] { return s.song->has_value(); });
  // Two layers are unwrapped here: the first star reads the published value, which is an optional,
  // and the arrow reaches the song inside. Without a song the text is empty.
  t.add(this, &M::songTitle_, &M::songTitleChanged, [&s] { return *s.song ? qt((*s.song)->title) : QString(); });
  t.add(this, &M::songArtist_, &M::songArtistChanged, [&s] { return *s.song ? qt((*s.song)->artist) : QString(); });
  t.add(this, &M::songDisplayName_, &M::songDisplayNameChanged,
        [&s] { return *s.song ? qt((*s.song)->displayName()) : QString(); });
  t.add(this, &M::isDetectionPaused_, &M::isDetectionPausedChanged, [&s] { return *s.isDetectionPaused; });
  t.add(this, &M::isAnalyzing_, &M::isAnalyzingChanged, [&s] { return *s.isAnalyzing; });
  t.add(this, &M::decisionDetail_, &M::decisionDetailChanged, [&s] { return qt(*s.decisionDetail); });
  t.add(this, &M::decisionLog_, &M::decisionLogChanged, [&s] { return qt(*s.decisionLog); });
  t.add(this, &M::detectionMode_, &M::detectionModeChanged, [&s] { return qt(rawValue(*s.detectionMode)); });
  t.add(this, &M::modeLabel_, &M::modeLabelChanged, [&s] { return qt(AppState::modeLabel(*s.detectionMode)); });
  t.add(this, &M::syncProgress_, &M::syncProgressChanged, [&s] { return qt(*s.syncProgress); });
  t.add(this, &M::intensity_, &M::intensityChanged, [&s] { return *s.intensity; });
  t.add(this, &M::broadcastAllChannels_, &M::broadcastAllChannelsChanged, [&s] { return *s.broadcastAllChannels; });
  t.add(this, &M::isAlwaysOnTop_, &M::isAlwaysOnTopChanged, [&s] { return *s.isAlwaysOnTop; });
  t.add(this, &M::opacity_, &M::opacityChanged, [&s] { return *s.opacity; });
  t.add(this, &M::isFloatingVisible_, &M::isFloatingVisibleChanged, [&s] { return *s.isFloatingVisible; });
  t.add(this, &M::demoMode_, &M::demoModeChanged, [&s] { return *s.demoMode; });
  t.add(this, &M::midiLog_, &M::midiLogChanged, [&s] { return qtList(*s.midiLog); });
  t.add(this, &M::lastMessage_, &M::lastMessageChanged, [&s] { return *s.lastMessage ? qt(**s.lastMessage) : QString(); });
  t.add(this, &M::lastCalibrationValue_, &M::lastCalibrationValueChanged,
        [&s] { return *s.lastCalibrationValue ? qt(**s.lastCalibrationValue) : QString(); });
  t.add(this, &M::mediaSourceLabel_, &M::mediaSourceLabelChanged, [&s] { return qt(*s.mediaSourceLabel); });
  t.add(this, &M::rootCC_, &M::rootCCChanged, [&s] { return s.mapping->macro.rootCC; });
  t.add(this, &M::scaleCC_, &M::scaleCCChanged, [&s] { return s.mapping->macro.scaleCC; });
  // The value is computed by the state and has no notice of its own here; it is recomputed on
  // every refresh, whichever property caused it.
  t.add(this, &M::rootCCValue_, &M::rootCCValueChanged, [&s] { return s.rootCCValue(); });
  t.add(this, &M::scaleCCValue_, &M::scaleCCValueChanged, [&s] { return s.scaleCCValue(); });
  t.add(this, &M::intensityCCNumber_, &M::intensityCCNumberChanged, [&s] { return s.mapping->intensity.ccNumber; });
  t.add(this, &M::virtualSourceName_, &M::virtualSourceNameChanged, [&s] { return qt(s.mapping->virtualSourceName); });

  // Fill the caches without signalling: nothing listens yet.
  {
    const QSignalBlocker quiet(this);
    tracked_.refresh();
  }
  // Subscribing after the first fill means no refresh can be scheduled while the caches are still
  // empty. The callback holds this, so the token is kept for the destructor to unsubscribe.
  changeToken_ = state_.objectWillChange.subscribe([this] { scheduleRefresh(); });
}

AppStateModel::~AppStateModel() { state_.objectWillChange.unsubscribe(changeToken_); }

void AppStateModel::scheduleRefresh() {
  // The flag merges bursts: of three assignments in one turn, the first posts the call and the
  // other two return here.
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  // A refresh that ran meanwhile (after a write of the intensity) took this one's place.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // If an immediate refresh has run and another change then follows, two calls are queued:
        // the first refreshes and clears the flag, and the second finds it cleared and does
        // nothing. With this as the context object, Qt drops the call if the model is destroyed
        // first.
        if (refreshScheduled_) refresh();
      },
      Qt::QueuedConnection);
}

void AppStateModel::refresh() {
  // Cleared before the work, so that a signal handler that changes the state during this refresh
  // can schedule the next one. Cleared afterwards, that request would be swallowed.
  refreshScheduled_ = false;
  tracked_.refresh();
  // Comes last, so listeners find all the caches already updated.
  Q_EMIT refreshed();
}

void AppStateModel::setDetectionMode(const QString& raw) {
  // An unknown mode name is ignored: the state is not touched and no signal follows.
  if (const auto mode = detectionModeFromRawValue(utf8(raw))) state_.detectionMode = *mode;
}
void AppStateModel::setIntensity(double percent) {
  state_.intensity = percent;
  // The state's notice came before the value was stored; it is in place now.
  refresh();
}
// This setter and the three below return before the cache follows: the getter gives the old value
// until the queued refresh runs.
void AppStateModel::setBroadcastAllChannels(bool on) { state_.broadcastAllChannels = on; }
void AppStateModel::setAlwaysOnTop(bool on) { state_.isAlwaysOnTop = on; }
void AppStateModel::setOpacity(double alpha) { state_.opacity = alpha; }
void AppStateModel::setDemoMode(bool on) { state_.demoMode = on; }

void AppStateModel::setMidiLog(const QStringList& lines) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(lines.size()));
  for (const auto& line : lines) out.push_back(utf8(line));
  // The list is converted first and assigned once, so the state sees a single change instead of
  // one for each line.
  state_.midiLog = std::move(out);
}

void AppStateModel::manuallyCorrect(int root, bool minor) {
  const auto pitchClass = PitchClass::fromRawValue(root);
  // A number that names no pitch class ends here, before the state is asked to correct anything.
  if (!pitchClass) return;
  state_.manuallyCorrect(KeySignature{*pitchClass, minor ? KeyMode::minor : KeyMode::major});
}

void AppStateModel::togglePause() { state_.togglePause(); }
void AppStateModel::cycleDetectionMode() { state_.cycleDetectionMode(); }
void AppStateModel::refreshMedia() { state_.refreshMedia(); }
void AppStateModel::reapplyKey() { state_.reapplyKey(); }

void AppStateModel::toggleFloating() {
  // Until setShellCommands supplies a shell, this and the other window commands down to quit() are
  // dropped, not kept for later.
  if (shell_) shell_->toggleFloating();
}
void AppStateModel::openMainWindow() {
  if (shell_) shell_->openMainWindow();
}
void AppStateModel::showAboutPanel() {
  if (shell_) shell_->showAboutPanel();
}
void AppStateModel::showSupport() {
  if (shell_) shell_->showSupport();
}
void AppStateModel::quit() {
  if (shell_) shell_->quit();
}

}  // namespace kadenzo::ui
