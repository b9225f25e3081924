#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kadenzo {

// What a call into the MIDI service reported. `code` is 0 on success; on failure it is the
// service's signed 32-bit result (never 0), `call` names the service call that failed and `advice`
// tells the user what to do about it (empty when there is nothing specific to say). `refused` marks
// a failure of a service that is running and refused the call for the reason `advice` names (a
// client name already taken), as opposed to a service that is not there; `unanswered` one of a
// service that is there but did not answer in time, the cause that `advice` names. `held` marks a
// message that did not go out now but is kept to go out later (see MidiBackend::inject).
struct MidiStatus {
  std::int32_t code = 0;
  std::string_view call;  // a literal with static storage
  std::string advice;
  bool refused = false;
  bool unanswered = false;
  bool held = false;

  [[nodiscard]] bool ok() const noexcept { return code == 0; }
  [[nodiscard]] static MidiStatus success() { return {}; }
  [[nodiscard]] static MidiStatus failure(std::int32_t code, std::string_view call, std::string advice = {}) {
    MidiStatus status;
    status.code = code == 0 ? -1 : code;
    status.call = call;
    status.advice = std::move(advice);
    return status;
  }
  [[nodiscard]] static MidiStatus refusal(std::int32_t code, std::string_view call, std::string cause) {
    MidiStatus status = failure(code, call, std::move(cause));
    status.refused = true;
    return status;
  }
  [[nodiscard]] static MidiStatus noAnswer(std::int32_t code, std::string_view call, std::string cause) {
    MidiStatus status = failure(code, call, std::move(cause));
    status.unanswered = true;
    return status;
  }
  [[nodiscard]] static MidiStatus holding(std::int32_t code, std::string_view call, std::string advice) {
    MidiStatus status = failure(code, call, std::move(advice));
    status.held = true;
    return status;
  }
};

// The operating system's MIDI service as the MIDI controller needs it: a named client, an output
// port on it, a virtual source that other programs (a DAW) see as a MIDI input named after it, and
// the injection of one packet of bytes on that source, delivered at once to everyone listening.
//
// Objects are named by references: non-zero numbers handed out by the create calls, valid until
// disposed. A failed create hands out 0 and leaves nothing behind, except a create marked
// `waiting` (below). Disposing 0 or an unknown reference does nothing. Disposing a client also
// disposes what was made on it. Destroying the backend releases whatever is still open.
//
// A service that can go away while it runs (a sound server that is stopped or crashes) tells the
// owner through onSourceLost, with a reason for the user: the source delivers nothing from then on.
// The backend then makes the source's client, port and source again by itself, under the same
// names, once the service is back; it keeps the references and tells onSourceRestored. Disposing a
// lost source ends those attempts. Services that never go away never call either.
//
// Such a service may also be missing (or not answering) when a client is created. The create then
// fails with `waiting` set and a reference all the same: the client, and what is made on it
// afterwards, exist only in the backend's books until the service runs; the backend makes them
// then by itself, as after a loss, and tells onSourceRestored for the source.
//
// A service whose answer may take long (a server that can stop answering) answers a create later
// instead: the create succeeds with `pending` set and a reference, and the source made on that
// client afterwards exists only in the backend's books until the answer comes. Then the backend
// tells onSourceRestored for the source once it is made, or onSourceFailed with the reason when the
// service is not there or did not answer in the backend's stated time (it then goes on trying, as
// for `waiting`) or refused for good (`refused`: nothing more is tried).
//
// A service that sees other programs connect to a source tells onListenerConnected each time one
// does, so that the owner can send that listener what it should have.
//
// Messages are control changes and other MIDI 1.0 data. A service that can fall behind (its
// server stalls) may keep a control change it cannot take now: inject() then reports `held`, the
// backend keeps the newest value of each (channel, controller) and delivers those, after what went
// before them, once the service takes messages again; then it tells onBacklogCleared. A message
// held is not delivered yet: the caller must not count it as sent.
//
// Threads: one thread (the main thread) makes every call, and the reports arrive on it. No call
// waits on another program for longer than the service needs to hand over what was already sent.
class MidiBackend {
 public:
  using Ref = std::uint32_t;

  std::function<void(Ref source, const std::string& reason)> onSourceLost;
  std::function<void(Ref source)> onSourceRestored;
  std::function<void(Ref source)> onListenerConnected;
  // The answer to a `pending` create, when it is a failure.
  std::function<void(Ref source, const MidiStatus& status)> onSourceFailed;
  // Every control change held back for the source has been handed to the service.
  std::function<void(Ref source)> onBacklogCleared;

  struct Created {
    Ref ref = 0;
    MidiStatus status;
    // With a failure status and a non-zero reference: the service is not there yet, the object is
    // kept and made once it is.
    bool waiting = false;
    // With a success status and a non-zero reference: the service answers later (see above).
    bool pending = false;
  };

  virtual ~MidiBackend() = default;

  virtual Created createClient(const std::string& name) = 0;
  virtual Created createOutputPort(Ref client, const std::string& name) = 0;
  // A source that other programs can select as a MIDI input, sending MIDI 1.0 messages.
  virtual Created createVirtualSource(Ref client, const std::string& name) = 0;
  // Delivers `packet` (1 to 64 bytes of MIDI 1.0 data, time stamped "now") to the source's
  // listeners: success when the service took it, `held` when it is kept for later (see above),
  // any other failure when it is lost.
  virtual MidiStatus inject(Ref source, std::span<const std::uint8_t> packet) = 0;

  virtual void disposeSource(Ref source) = 0;
  virtual void disposePort(Ref port) = 0;
  virtual void disposeClient(Ref client) = 0;
};

}  // namespace kadenzo
