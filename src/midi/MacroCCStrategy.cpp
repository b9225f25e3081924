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

MacroCCStrategy::MacroCCStrategy(MIDIController& midi, runtime::MainQueue& mainQueue, LogLine log)
    : midi_(midi), mainQueue_(mainQueue), log_(std::move(log)), alive_(std::make_shared<MacroCCStrategy*>(this)) {}

MacroCCStrategy::~MacroCCStrategy() = default;

int MacroCCStrategy::rootValue(PitchClass pitchClass, const MacroControlConfig& config) {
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

void MacroCCStrategy::send(const KeySignature& key, const MIDIMapping& mapping, bool force) {
  lastKey_ = key;
  lastMapping_ = mapping;
  if (force) {
    lastRootSent_.reset();
    lastScaleSent_.reset();
  }
  transmit(key, mapping);
}

void MacroCCStrategy::resendLast() {
  if (!lastKey_ || !lastMapping_) return;
  // Copies: a log receiver may call back into the strategy while the transmission runs.
  const KeySignature key = *lastKey_;
  const MIDIMapping mapping = *lastMapping_;
  transmit(key, mapping);
}

void MacroCCStrategy::reset() {
  lastKey_.reset();
  lastMapping_.reset();
  lastRootSent_.reset();
  lastScaleSent_.reset();
}

void MacroCCStrategy::sendDirect(int number, int value, const MacroControlConfig& config) {
  midi_.sendCC(number, value, keyChannel(config));
}

void MacroCCStrategy::transmit(const KeySignature& key, const MIDIMapping& mapping) {
  const MacroControlConfig& macro = mapping.macro;
  const int channel = keyChannel(macro);
  const int root = rootValue(key.root, macro);
  const int scale = scaleValue(key.mode, macro);

  std::vector<std::string> parts;
  if (!lastRootSent_ || *lastRootSent_ != root) {
    emit(macro.rootCC, root, channel, macro);
    lastRootSent_ = root;
    parts.push_back("Root CC#" + std::to_string(macro.rootCC) + "=" + std::to_string(root));
  }
  if (macro.sendScale && (!lastScaleSent_ || *lastScaleSent_ != scale)) {
    emit(macro.scaleCC, scale, channel, macro);
    lastScaleSent_ = scale;
    parts.push_back("Scale CC#" + std::to_string(macro.scaleCC) + "=" + std::to_string(scale));
  }
  if (parts.empty() || !log_) return;

  const std::string label = macro.sendScale ? key.description() : std::string(key.root.symbol());
  std::string line = "宏控制 → " + label + "：";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += " / ";
    line += parts[i];
  }
  log_(line);
}

void MacroCCStrategy::emit(int number, int value, int channel, const MacroControlConfig& cfg) {
  midi_.sendCC(number, value, channel);
  if (cfg.repeatCount < 2) return;
  const std::int64_t gapMs = std::max(cfg.repeatGapMs, kMinRepeatGapMs);
  const std::weak_ptr<MacroCCStrategy*> weak = alive_;
  for (int k = 1; k < cfg.repeatCount; ++k) {
    mainQueue_.postAfter(std::chrono::milliseconds(k * gapMs), [weak, number, value, channel] {
      if (const auto self = weak.lock()) (*self)->midi_.sendCC(number, value, channel);
    });
  }
}

}  // namespace kadenzo
