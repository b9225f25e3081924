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
// closing) runs on the backend's own serial queue, one at a time, so that a server that stops
// answering holds up that queue only: the calls of the main thread never wait for the server.
// Creating a client is therefore `pending`: the client and its source are made on the server by the
// backend's queue, and the answer comes as onSourceRestored, or as onSourceFailed with the reason:
// "请先启动 JACK 服务" without a server, "JACK 服务无应答" when the server has not answered within
// kAnswerWait, or, for good, the name taken by another program. The backend keeps a client that is
// not made yet, with its source, and tries to make them with growing pauses (kFirstRetryPause
// doubling up to kLongestRetryPause; one try at a time, however long the server takes to answer)
// until a server takes them; then it reports the source restored. When the server shuts a client
// down (it stopped or crashed), JACK says so on one of its threads; the backend closes the dead
// client, reports the source lost ("JACK 服务已停止") and tries again in the same way. Connections
// to the port are the server's: a new server starts without them. Every connection another
// program makes to the port is reported through onListenerConnected once it carries data: the
// server announces a connection when it has written it into its next graph, and the process cycles
// may run on the graph from before it for a while (a client that did not end its part of a cycle
// keeps the server on it for up to its client time-out), so what is sent to the new listener at
// the announcement can go nowhere. The process callback counts the port's connections in the graph
// it runs; the report waits (bounded by kListenerWait) until that count has reached the announced
// connections.
//
// Packets go from the caller to JACK's process thread through a lock-free queue and leave in the
// next process cycles, at most kEventsPerCycle in one, so that a receiver is never handed a flood in
// one cycle. When the queue is full (the server stalls), control changes are held as the newest
// value of each (channel, controller) (`held`, "JACK 服务未及时取走…"); the main thread moves them
// into the queue as it empties and then reports onBacklogCleared. Disposing a source lets the packets
// already injected leave first (waiting, bounded, on the backend's queue), so the last messages
// before a stop reach the listeners. Destroying the backend waits at most kEndWait for all that; a
// client of a server that does not answer by then is left behind, to go with the program.
//
// libjack prints its own errors and notes to standard error. After a try that failed, those of the
// next tries are not printed (a server that is not there would print the same lines at every try,
// for as long as the program runs), until a client opens again.
//
// Failures name the JACK call: jack_client_open with its status bits (17 when no server runs) or
// -110 when the server did not answer, jack_port_register or jack_activate with -1 or their
// result, and jack_midi_event_write with -ENOBUFS when a message is held back or cannot be held, or
// -EPIPE while the server is gone.
//
// Threads: as MidiBackend; the process callback runs on JACK's thread and neither locks nor
// allocates; JACK's other callbacks hand their reports to the backend's queue, which passes them
// to the main queue. Every callback runs to its end even when libjack cancels its thread (as it does
// when a client is closed), so none of them blocks.
class JackMidiBackend final : public MidiBackend {
 public:
  static constexpr std::chrono::milliseconds kFirstRetryPause{500};
  static constexpr std::chrono::milliseconds kLongestRetryPause{4000};
  static constexpr std::chrono::milliseconds kAnswerWait{2000};
  static constexpr std::chrono::milliseconds kEndWait{2000};
  static constexpr std::chrono::milliseconds kListenerWait{2000};
  static constexpr int kEventsPerCycle = 64;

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
  // Shared with the tasks that the backend's queue and JACK's threads post to the main queue,
  // which hold it weakly.
  std::shared_ptr<Impl> impl_;
};

}  // namespace kadenzo
