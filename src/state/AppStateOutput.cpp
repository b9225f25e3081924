// Key and intensity output: applying a decision, re-sending the key, the throttled intensity,
// committing the mapping and renaming the virtual source.

#include "state/AppState.h"

#include <algorithm>

#include "midi/MacroCCStrategy.h"
#include "models/UnicodeText.h"
#include "persistence/SettingsStore.h"
#include "state/StateTexts.h"

namespace kadenzo {

std::string_view AppState::sourceReason(KeySource source) {
  switch (source) {
    case KeySource::manual: return texts::kReasonManual;
    case KeySource::cloud: return texts::kReasonCloud;
    case KeySource::ai: return texts::kReasonAI;
  }
  return texts::kReasonAI;
}

void AppState::apply(const KeyResult& result) {
  currentKey = result.key;
  keySource = result.source;
  confidence = result.confidence;
  decisionDetail = result.detail ? *result.detail : std::string(sourceReason(result.source));

  if (!midi_->isReady()) {
    status = SyncStatus::midiError;
    return;
  }
  // Synced only when the values went out; one that did not goes out with the next heartbeat.
  status = macroStrategy().send(result.key, *mapping, false) ? SyncStatus::synced : SyncStatus::midiError;

  if (result.source == KeySource::manual) log("已锁定手动基调：" + result.key.description());
}

void AppState::reapplyKey() {
  if (!midi_->isReady() || *isDetectionPaused) return;
  status = macroStrategy().send(*currentKey, *mapping, true) ? SyncStatus::synced : SyncStatus::midiError;
}

void AppState::sendIntensity(bool force) {
  if (!midi_->isReady()) return;
  if (!force) {
    // Dropped, not deferred: a change within the throttle interval (its end included) is not sent.
    // Only changes count: a forced send of the same value (at start, to a program that connected)
    // must not swallow the singer's next turn of the knob.
    const runtime::MonotonicTime now = clock_.monotonicNow();
    if (lastIntensitySend_ && runtime::secondsBetween(*lastIntensitySend_, now) <= kIntensityThrottleSeconds) return;
    lastIntensitySend_ = now;
  }
  intensityController_->send(mapping->intensity.ccValue(*intensity), mapping->intensity, *broadcastAllChannels);
}

void AppState::commitMapping() {
  settings_.setMapping(*mapping);
  const bool stored = !settingSavedNow("映射");
  objectWillChange.notify();
  reapplyKey();
  sendIntensity(true);
  if (!stored) return;
  log("映射已保存：Root CC#" + std::to_string(mapping->macro.rootCC) + " / Scale CC#" +
      std::to_string(mapping->macro.scaleCC));
}

void AppState::updateVirtualSourceName(const std::string& name) {
  // Both sides in NFC, so that canonically equivalent spellings count as the same name.
  const std::string trimmed = text::trimWhitespaceAndNewlines(name);
  if (trimmed.empty()) return;
  // The same name rebuilds only a source that does not work (its start or its service failed).
  const bool unchanged = trimmed == text::toNfc(mapping->virtualSourceName);
  if (unchanged && midi_->isReady() && !midi_->state().isFailed()) return;

  if (!unchanged) {
    MIDIMapping renamed = *mapping;
    renamed.virtualSourceName = trimmed;
    mapping = renamed;
    settings_.setMapping(*mapping);
    settingSavedNow("虚拟 MIDI 源名称");
  }

  // The controller's reports of both arrive later: idle (midiError), then connected or failed.
  midi_->stop();
  midi_->start(unchanged ? mapping->virtualSourceName : trimmed);

  reapplyKey();
  sendIntensity(true);
  log("虚拟 MIDI 源已重建：" + mapping->virtualSourceName + "（请在 DAW 中重新选择该输入）");
}

}  // namespace kadenzo
