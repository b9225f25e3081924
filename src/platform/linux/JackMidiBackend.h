#pragma once

#include <chrono>
#include <memory>

#include "midi/MidiBackend.h"
#include "runtime/MainQueue.h"

namespace kadenzo {

// The MIDI service on a running JACK server. A client is a JACK client with exactly the given name
// (a name another client holds is a refusal that says so, never a renamed client); a virtual
// source is a MIDI output port on it that other JACK clients connect to. The server is never
// started from here. The output port has no JACK object of its own: packets leave from the source
// port.
//
// Every JACK call that waits for the server (opening, registering, activating, deactivating and
// closing) runs on a thread of the backend's own, one at a time, so that a server that stops
// answering holds up that thread only. The creates wait for their answer at most kAnswerWait.
//
// Without a server (or with one that does not answer in time), creating a client fails with
// `waiting` set ("请先启动 JACK 服务" or "JACK 服务无应答"): the backend keeps the client, and the
// source made on it, and tries to make them on the server with growing pauses (kFirstRetryPause
// doubling up to kLongestRetryPause; one try at a time, however long the server takes to answer)
// until a server takes them; then it reports the source restored. When the server shuts a client
// down (it stopped or crashed), JACK says so on one of its threads; the backend closes the dead
// client, reports the source lost ("JACK 服务已停止") and tries again in the same way. Connections
// to the port are the server's: a new server starts without them. Every connection another
// program makes to the port is reported through onListenerConnected.
//
// Packets go from the caller to JACK's process thread through a lock-free queue and leave in the
// next process cycle. Disposing a source lets the packets already injected leave first (waiting,
// bounded, on the backend's thread), so the last messages before a stop reach the listeners.
// Destroying the backend waits at most kEndWait for all that; a client of a server that does not
// answer by then is left behind, to go with the program.
//
// Failures name the JACK call: jack_client_open with its status bits (17 when no server runs) or
// -110 when the server did not answer, jack_port_register or jack_activate with -1 or their
// result, and jack_midi_event_write with -ENOBUFS when the process thread falls behind or -EPIPE
// while the server is gone.
//
// Threads: as MidiBackend; the process callback runs on JACK's thread and neither locks nor
// allocates; JACK's other callbacks only post to the main queue.
class JackMidiBackend final : public MidiBackend {
 public:
  static constexpr std::chrono::milliseconds kFirstRetryPause{500};
  static constexpr std::chrono::milliseconds kLongestRetryPause{4000};
  static constexpr std::chrono::milliseconds kAnswerWait{2000};
  static constexpr std::chrono::milliseconds kEndWait{2000};

  // `mainQueue` (the thread that makes every call) receives the server's reports and runs the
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
  // Shared with the tasks that the backend's thread and JACK's threads post to the main queue,
  // which hold it weakly.
  std::shared_ptr<Impl> impl_;
};

}  // namespace kadenzo
