/*
 * Sends a key as a root and a scale control change, leaving out values equal to those last sent.
 * send stores the key and mapping and resendLast reuses them; both go through transmit, which
 * compares the values with the sent ones and hands changes to emit. emit sends at once and queues
 * any repeats on the main queue. The sent values are shared state: success records one and failure
 * clears it, so the next call tries again.
 */
#include "midi/MacroCCStrategy.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "midi/KeyMIDIMapper.h"
#include "midi/MIDIController.h"
#include "runtime/MainQueue.h"

namespace kadenzo {

namespace {

constexpr int kMinRepeatGapMs = 5;

}  // namespace

// Queued repeats hold weak pointers to `alive_`; they expire with the strategy, which turns late
// repeats into no-ops.
MacroCCStrategy::MacroCCStrategy(MIDIController& midi, runtime::MainQueue& mainQueue, LogLine log)
    : midi_(midi), mainQueue_(mainQueue), log_(std::move(log)), alive_(std::make_shared<MacroCCStrategy*>(this)) {}

MacroCCStrategy::~MacroCCStrategy() = default;

int MacroCCStrategy::rootValue(PitchClass pitchClass, const MacroControlConfig& config) {
  // Overrides are keyed by the pitch class number as decimal text, such as "7", and win over the
  // computed step. Without one, 12 steps over 0...127 put pitch class 7 on step 7, and 127 * 7 /
  // 11 = 80.8 gives 81.
  const auto override = config.rootOverrides.find(std::to_string(pitchClass.rawValue()));
  if (override != config.rootOverrides.end()) return std::clamp(override->second, 0, 127);
  return KeyMIDIMapper::steppedValue(KeyMIDIMapper::macroRootIndex(pitchClass, config), config.rootSteps,
                                     config.rootLow, config.rootHigh);
}

int MacroCCStrategy::scaleValue(KeyMode mode, const MacroControlConfig& config) {
  return std::clamp(mode == KeyMode::major ? config.majorValue : config.minorValue, 0, 127);
}

int MacroCCStrategy::keyChannel(const MacroControlConfig& config) const {
  return broadcastAllChannels_ ? 0 : std::clamp(config.channel, 1, 16);
}

bool MacroCCStrategy::send(const KeySignature& key, const MIDIMapping& mapping, bool force) {
  lastKey_ = key;
  lastMapping_ = mapping;
  // With the sent values gone, the comparisons in transmit find nothing to match, so unchanged
  // values go out too.
  if (force) {
    lastRootSent_.reset();
    lastScaleSent_.reset();
  }
  return transmit(key, mapping).all;
}

bool MacroCCStrategy::resendLast() {
  if (!lastKey_ || !lastMapping_) return false;
  // Copies: a log receiver may call back into the strategy while the transmission runs.
  const KeySignature key = *lastKey_;
  const MIDIMapping mapping = *lastMapping_;
  const Transmitted done = transmit(key, mapping);
  // When nothing had changed, sentSome is false and so is the result, although nothing failed.
  return done.sentSome && done.all;
}

void MacroCCStrategy::reset() {
  lastKey_.reset();
  lastMapping_.reset();
  lastRootSent_.reset();
  lastScaleSent_.reset();
}

// Goes around both the repeats and the memory of sent values.
void MacroCCStrategy::sendDirect(int number, int value, const MacroControlConfig& config) {
  midi_.sendCC(number, value, keyChannel(config));
}

MacroCCStrategy::Transmitted MacroCCStrategy::transmit(const KeySignature& key, const MIDIMapping& mapping) {
  const MacroControlConfig& macro = mapping.macro;
  const int channel = keyChannel(macro);
  const int root = rootValue(key.root, macro);
  const int scale = scaleValue(key.mode, macro);

  Transmitted done;
  std::vector<std::string> parts;
  // A value that did not go out is forgotten as sent: the receiver may hold any value now.
  const auto sendValue = [&](const char* name, int number, int value, std::optional<int>& lastSent) {
    if (emit(number, value, channel, macro)) {
      lastSent = value;
      parts.push_back(std::string(name) + " CC#" + std::to_string(number) + "=" + std::to_string(value));
    } else {
      lastSent.reset();
      done.all = false;
    }
  };
  // Each value is compared on its own: a change of mode with the same root sends only the scale.
  if (!lastRootSent_ || *lastRootSent_ != root) sendValue("Root", macro.rootCC, root, lastRootSent_);
  if (macro.sendScale && (!lastScaleSent_ || *lastScaleSent_ != scale)) {
    sendValue("Scale", macro.scaleCC, scale, lastScaleSent_);
  }
  done.sentSome = !parts.empty();
  if (parts.empty() || !log_) return done;

  const std::string label = macro.sendScale ? key.description() : std::string(key.root.symbol());
  std::string line = "宏控制 → " + label + "：";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += " / ";
    line += parts[i];
  }
  // Logged last, when the sent values are already up to date for a receiver that calls back.
  log_(line);
  return done;
}

// The result tells only about the first message; if that fails, no repeats are queued.
bool MacroCCStrategy::emit(int number, int value, int channel, const MacroControlConfig& cfg) {
  if (!midi_.sendCC(number, value, channel)) return false;
  if (cfg.repeatCount < 2) return true;
  // 64 bits keep `k * gapMs` from overflowing an int. repeatCount includes the first message: a
  // count of 3 with a gap of 2 ms queues two repeats, after 5 and 10 ms.
  const std::int64_t gapMs = std::max(cfg.repeatGapMs, kMinRepeatGapMs);
  const std::weak_ptr<MacroCCStrategy*> weak = alive_;
  for (int k = 1; k < cfg.repeatCount; ++k) {
    mainQueue_.postAfter(std::chrono::milliseconds(k * gapMs), [weak, number, value, channel] {
      if (const auto self = weak.lock()) (*self)->midi_.sendCC(number, value, channel);
    });
  }
  return true;
}

}  // namespace kadenzo
