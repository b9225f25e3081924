#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "midi/KeyOutputStrategy.h"
#include "models/KeySignature.h"
#include "models/MIDIMapping.h"

namespace kadenzo {

class MIDIController;
namespace runtime {
class MainQueue;
}

// Sends a key as the Root and Scale control changes that drive the plug-in's Key and Scale macro
// knobs. It remembers the values it sent and, unless forced, sends only those that changed; each
// value goes out `repeatCount` times, the repeats scheduled on the main queue k × max(repeatGapMs, 5)
// milliseconds after the first send. Repeats already scheduled fire even after reset() or a key
// change, and are skipped once the strategy is gone.
//
// The readiness of the MIDI source is not checked here: the controller drops what it cannot send.
// Only values that went out count as sent and are logged; one that did not (dropped, refused, held
// back by the service) goes out at the next transmission, and its repeats with it.
//
// Threads: main thread only, no lock. `midi` and `mainQueue` must outlive the strategy.
class MacroCCStrategy final : public KeyOutputStrategy {
 public:
  // `log` receives one line per transmission that sent something.
  using LogLine = std::function<void(const std::string&)>;

  MacroCCStrategy(MIDIController& midi, runtime::MainQueue& mainQueue, LogLine log);
  ~MacroCCStrategy() override;
  MacroCCStrategy(const MacroCCStrategy&) = delete;
  MacroCCStrategy& operator=(const MacroCCStrategy&) = delete;

  bool send(const KeySignature& key, const MIDIMapping& mapping, bool force) override;
  bool resendLast() override;
  void reset() override;

  // One control change for calibration on the key messages' channel: no repeats, no log, and the
  // remembered values stay as they are.
  void sendDirect(int number, int value, const MacroControlConfig& config);

  // All 16 channels instead of the configured one; true until the owner sets the user's choice.
  [[nodiscard]] bool broadcastAllChannels() const noexcept { return broadcastAllChannels_; }
  void setBroadcastAllChannels(bool on) noexcept { broadcastAllChannels_ = on; }

  [[nodiscard]] const std::optional<KeySignature>& lastKey() const noexcept { return lastKey_; }
  [[nodiscard]] const std::optional<MIDIMapping>& lastMapping() const noexcept { return lastMapping_; }
  [[nodiscard]] std::optional<int> lastRootSent() const noexcept { return lastRootSent_; }
  [[nodiscard]] std::optional<int> lastScaleSent() const noexcept { return lastScaleSent_; }

  // The Root value of `pitchClass`: its calibrated override ("0"..."11", clamped to 0...127), else
  // the stepped value of its step index over rootLow...rootHigh.
  [[nodiscard]] static int rootValue(PitchClass pitchClass, const MacroControlConfig& config);
  // The Scale value of `mode`: majorValue or minorValue, clamped to 0...127.
  [[nodiscard]] static int scaleValue(KeyMode mode, const MacroControlConfig& config);

 private:
  [[nodiscard]] int keyChannel(const MacroControlConfig& config) const;
  // What a transmission did.
  struct Transmitted {
    bool sentSome = false;
    bool all = true;  // every value to send went out
  };
  Transmitted transmit(const KeySignature& key, const MIDIMapping& mapping);
  // True when the first send went out (its repeats are then scheduled).
  bool emit(int number, int value, int channel, const MacroControlConfig& cfg);

  MIDIController& midi_;
  runtime::MainQueue& mainQueue_;
  const LogLine log_;
  std::optional<KeySignature> lastKey_;
  std::optional<MIDIMapping> lastMapping_;
  std::optional<int> lastRootSent_;
  std::optional<int> lastScaleSent_;
  bool broadcastAllChannels_ = true;
  // Scheduled repeats hold this weakly: they are skipped once the strategy is gone.
  std::shared_ptr<MacroCCStrategy*> alive_;
};

}  // namespace kadenzo
