#pragma once

#include <chrono>
#include <memory>

#include "midi/MidiBackend.h"
#include "runtime/MainQueue.h"

namespace kadenzo {

// The MIDI service on a running JACK server. A client is a JACK client with exactly the given name
// (a name another client holds is a refusal that says so, never a renamed client); a virtual
// source is a MIDI output port on it that other JACK clients connect to. The server is never
// started from here: without one, creating a client fails. The output port has no JACK object of
// its own: packets leave from the source port.
//
// When the server shuts a client down (it stopped or crashed), JACK says so on one of its threads;
// the backend closes the dead client on the main queue, reports the source lost ("JACK 服务已停止")
// and opens the client and its port again under the same names, retrying with growing pauses
// (kFirstRetryPause doubling up to kLongestRetryPause) until a server takes them; then it reports
// the source restored. Connections to the port are the server's: a new server starts without them.
//
// Packets go from the caller to JACK's process thread through a lock-free queue and leave in the
// next process cycle. Disposing a source first waits (bounded) until the packets already injected
// have left, so the last messages before a stop reach the listeners.
//
// Failures name the JACK call: jack_client_open with its status bits (17 when no server runs),
// jack_port_register or jack_activate with -1 or their result, and jack_midi_event_write with
// -ENOBUFS when the process thread falls behind or -EPIPE after the server shut the client down.
//
// Threads: as MidiBackend; the process callback runs on JACK's thread and neither locks nor
// allocates.
class JackMidiBackend final : public MidiBackend {
 public:
  static constexpr std::chrono::milliseconds kFirstRetryPause{500};
  static constexpr std::chrono::milliseconds kLongestRetryPause{4000};

  // `mainQueue` (the thread that makes every call) receives the server's shutdown and runs the
  // retries; it must outlive the backend.
  explicit JackMidiBackend(runtime::MainQueue& mainQueue);
  ~JackMidiBackend() override;
  JackMidiBackend(const JackMidiBackend&) = delete;
  JackMidiBackend& operator=(const JackMidiBackend&) = delete;

  Created createClient(const std::string& name) override;
  Created createOutputPort(Ref client, const std::string& name) override;
  Created createVirtualSource(Ref client, const std::string& name) override;
  MidiStatus inject(Ref source, std::span<const std::uint8_t> packet) override;
  void disposeSource(Ref source) override;
  void disposePort(Ref port) override;
  void disposeClient(Ref client) override;

 private:
  struct Impl;
  // Shared with the tasks that JACK's threads post to the main queue, which hold it weakly.
  std::shared_ptr<Impl> impl_;
};

}  // namespace kadenzo
