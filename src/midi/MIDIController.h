#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "midi/MidiBackend.h"

namespace kadenzo {

// Owns the program's one virtual MIDI source and sends control changes from it. A DAW sees the
// source as a MIDI input named after the mapping's virtual source name.
//
// Every message goes out as its own packet, injected on the source. The channel argument of
// sendCC and sendAllNotesOff counts from 1: 0 designates all 16 channels (0-based 0...15, in
// ascending order), any other n the single 0-based channel clamp(n - 1, 0, 15).
//
// When the MIDI service loses the running source (its server went away), the controller reports
// failed and is not ready until the backend has made the source again; then it reports connected
// and calls onRestored, so that the owner can send what the listeners should have. A start on a
// service that is not there yet, but that the backend waits for, is the same: it reports failed
// with the reason and counts as started, and the source is made when the service comes. A start
// on a service that answers later reports nothing until the answer: connected (as after a restore)
// or failed with the reason; a refusal for good ends the start.
//
// When the service holds messages back (its server stalls), the controller reports failed once,
// with the reason, and stays ready; once the service has delivered the newest values it held, the
// controller reports connected and calls onRestored, so that the owner sends the current state
// again.
//
// When another program connects to the running source, onListenerConnected is called, so that the
// owner can send the newcomer what the others already have.
//
// Threads: main thread only, no lock. Callbacks run synchronously on the calling thread before the
// call returns (for what the service tells later, a lost or restored source, the answer to a
// start, messages held back delivered: inside the backend's report). Destroying the controller
// disposes nothing through it (the owner calls stop() first); the backend it owns releases what is
// still open when it goes.
class MIDIController {
 public:
  class State {
   public:
    enum class Kind { failed, idle, connected };

    [[nodiscard]] static State failed(std::string message) { return State(Kind::failed, std::move(message)); }
    [[nodiscard]] static State idle() { return State(Kind::idle, {}); }
    [[nodiscard]] static State connected() { return State(Kind::connected, {}); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool isFailed() const noexcept { return kind_ == Kind::failed; }
    // The failure message; empty for the other states.
    [[nodiscard]] const std::string& message() const noexcept { return message_; }

    friend bool operator==(const State&, const State&) = default;

   private:
    State(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
  };

  static constexpr const char* kClientName = "Kadenzo MIDI Client";
  static constexpr const char* kOutputPortName = "Kadenzo MIDI Out";
  static constexpr std::size_t kMaxPacketBytes = 64;

  explicit MIDIController(std::unique_ptr<MidiBackend> backend);
  ~MIDIController();
  MIDIController(const MIDIController&) = delete;
  MIDIController& operator=(const MIDIController&) = delete;

  [[nodiscard]] const State& state() const noexcept { return state_; }
  // True between a successful start() and the next stop(), except while the service has lost the
  // source.
  [[nodiscard]] bool isReady() const noexcept { return isReady_ && !sourceLost_; }

  std::function<void(const State&)> onStateChange;
  // Events and warnings for the event log.
  std::function<void(const std::string&)> onEvent;
  // After a lost source is back, a source that waited for its service was made, or messages held
  // back were delivered (and connected was reported).
  std::function<void()> onRestored;
  // After another program connected to the running source.
  std::function<void()> onListenerConnected;

  // Creates the client, the output port and the virtual source named `sourceName`; reports
  // connected or failed. A service the backend waits for reports failed now and connected later.
  // Does nothing while started.
  void start(const std::string& sourceName);
  // Sends all-notes-off on all channels (not to a lost source), disposes the source, port and client
  // and reports idle. Does nothing unless started.
  void stop();
  // Injects `bytes` as one packet (the first 64 bytes of a longer list). Dropped with a warning
  // while not ready; an empty list sends and reports nothing. True when the service took it; a
  // message dropped, refused or held back did not go out.
  bool send(std::span<const std::uint8_t> bytes);
  // Control change `number` = `value` (each clamped to 0...127) on every designated channel. True
  // when every one went out.
  bool sendCC(int number, int value, int channel);
  // Controller 123 with value 0 on every designated channel.
  void sendAllNotesOff(int channel);

 private:
  struct Channels {
    int first;
    int count;
  };

  void fail(std::string message);
  void sourceLost(MidiBackend::Ref source, const std::string& reason);
  void sourceRestored(MidiBackend::Ref source);
  void listenerConnected(MidiBackend::Ref source);
  void sourceFailed(MidiBackend::Ref source, const MidiStatus& status);
  void backlogCleared(MidiBackend::Ref source);
  // Disposes the source, port and client made by a start.
  void disposeAll();
  void report(State state);
  void event(const std::string& text);
  [[nodiscard]] static Channels channels(int channel);
  [[nodiscard]] static std::string failureText(const MidiStatus& status);

  std::unique_ptr<MidiBackend> backend_;
  State state_ = State::idle();
  bool isReady_ = false;     // started
  bool sourceLost_ = false;  // started, but the service lost the source or is not there yet
  bool madeOnce_ = false;    // the source of this start has existed
  bool backlog_ = false;     // the service holds messages back
  std::string sourceName_;
  MidiBackend::Ref client_ = 0;
  MidiBackend::Ref outputPort_ = 0;
  MidiBackend::Ref virtualSource_ = 0;
};

}  // namespace kadenzo
