#include "platform/linux/JackMidiBackend.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/linux/MidiOutbox.h"
#include "runtime/Log.h"
#include "runtime/PostIfAlive.h"
#include "runtime/RetryBackoff.h"
#include "runtime/SerialQueue.h"

namespace kadenzo {

namespace {

constexpr const char* kStartJackAdvice = "请先启动 JACK 服务";
constexpr const char* kJackStoppedAdvice = "JACK 服务已停止";
constexpr const char* kNoAnswerAdvice = "JACK 服务无应答";
constexpr const char* kHeldAdvice = "JACK 服务未及时取走 MIDI 消息，恢复后补发各控制器的最新值";
// Waiting for the packets of a disposed source to leave: at most this many process cycles, and
// at most this long for any one of them.
constexpr int kDrainCycles = 64;
constexpr std::chrono::milliseconds kDrainCycleWait(500);
// How often the main thread looks whether the control changes held back fit into the queue again.
constexpr std::chrono::milliseconds kHeldRetry(10);
// How often it looks whether an announced connection carries data yet, while a report waits.
constexpr std::chrono::milliseconds kListenerPoll(5);
constexpr int kListenerLooks =
    static_cast<int>(JackMidiBackend::kListenerWait / kListenerPoll);

// ---- our code on libjack's threads ----

// libjack ends a client's threads with asynchronous cancellation when it closes or deactivates the
// client (jack_client_close, jack_deactivate), at whatever instruction they are, also inside one of
// our callbacks: after the server died, its report may still be on its way to the main thread when
// the client is closed. Cut off there, a callback ends the program (a cancellation that unwinds
// through C++ code with cleanups or through a noexcept function calls std::terminate) or leaves a
// lock or the allocator held for good. So every callback runs its work with cancellation deferred
// (glibc acts on a cancellation signal already on its way by the type alone) and disabled (no call
// of the work that is a cancellation point acts on it). A cancellation asked for meanwhile takes
// effect when the work is done, as the state is given back, and unwinds through this frame, which
// holds nothing to clean up (the work is never inlined here), into libjack's. The close waits for
// the work: it must never block. The callbacks and this frame are left out of the sanitizers'
// instrumentation: ThreadSanitizer's adds cleanups (a cancellation landing at their first
// instruction would end the program) and AddressSanitizer does not see the cancellation leave the
// frame, whose stack marks it would keep.
template <class R, class... Params, class... Args>
[[gnu::no_sanitize("address", "thread")]] R uncancellable(R (*work)(Params...), Args... args) {
  int type = PTHREAD_CANCEL_DEFERRED;
  int state = PTHREAD_CANCEL_ENABLE;
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  if constexpr (std::is_void_v<R>) {
    work(args...);
    pthread_setcanceltype(type, nullptr);
    pthread_setcancelstate(state, nullptr);
  } else {
    const R result = work(args...);
    pthread_setcanceltype(type, nullptr);
    pthread_setcancelstate(state, nullptr);
    return result;
  }
}

// ---- libjack's own messages ----

// Set after a try to make a client failed, cleared when one opens.
std::atomic<bool> jackMessagesQuiet{false};

[[gnu::noinline]] void printNow(const char* message) {
  if (jackMessagesQuiet.load(std::memory_order_relaxed)) return;
  std::fprintf(stderr, "%s\n", message);
}

// libjack's threads and the backend's queue.
[[gnu::no_sanitize("address", "thread")]] void printJackMessage(const char* message) {
  uncancellable(&printNow, message);
}

void routeJackMessages() {
  static std::once_flag routed;
  std::call_once(routed, [] {
    jack_set_error_function(&printJackMessage);
    jack_set_info_function(&printJackMessage);
  });
}

// ---- what the backend's queue and JACK's threads share ----

// A source: a MIDI output port once it is registered.
struct Source {
  explicit Source(std::string sourceName) : name(std::move(sourceName)) {}

  const std::string name;
  jack_port_t* port = nullptr;  // written on the backend's queue; read by JACK's process thread
  MidiOutbox outbox;            // pushed on the main thread, taken by JACK's process thread
};

// One JACK client as the backend's queue and JACK's threads see it. Whoever still uses it keeps it:
// the tasks of the backend's queue hold it while they run, so a client left behind with a server
// that stopped answering stays valid for the callbacks JACK may still make. It is closed on the
// backend's queue, or, when that queue was left to itself before it could close it, by whichever
// thread lets it go last (that queue's, never the main thread while it is open).
//
// `handle` and `attached` are the backend queue's; `active`, `ownPort`, `live`, `shutDown`,
// `draining` and `cycleEnded` are shared with JACK's threads; the callbacks are set once.
struct JackClient {
  JackClient(std::string clientName, std::function<void()> serverGone, std::function<void()> connected)
      : name(std::move(clientName)), onServerGone(std::move(serverGone)), onConnected(std::move(connected)) {}
  ~JackClient() {
    // No JACK thread calls into a client that is gone.
    if (handle != nullptr) jack_client_close(handle);
  }
  JackClient(const JackClient&) = delete;
  JackClient& operator=(const JackClient&) = delete;

  const std::string name;
  // Hand a report to the main thread; called on JACK's threads.
  const std::function<void()> onServerGone;
  const std::function<void()> onConnected;

  jack_client_t* handle = nullptr;
  std::shared_ptr<Source> attached;  // the source whose port is registered on `handle`

  std::atomic<jack_client_t*> live{nullptr};  // `handle` while it is open, for the callbacks
  std::atomic<Source*> active{nullptr};       // the source the process callback serves
  std::atomic<jack_port_t*> ownPort{nullptr};
  std::atomic<bool> shutDown{false};
  std::atomic<bool> draining{false};
  // Connections to `ownPort`: as the server announced them (its notification thread), and as the
  // graph the process callback runs has them.
  std::atomic<int> announcedListeners{0};
  std::atomic<int> carriedListeners{0};
  std::counting_semaphore<> cycleEnded{0};

  // The callbacks given to libjack, called on its threads: each runs its work below uncancellable.
  [[gnu::no_sanitize("address", "thread")]] static int process(jack_nframes_t frames, void* arg) {
    return uncancellable(&processCycle, frames, arg);
  }
  [[gnu::no_sanitize("address", "thread")]] static void onShutdown(void* arg) {
    uncancellable(&serverClosedClient, arg);
  }
  [[gnu::no_sanitize("address", "thread")]] static void onPortConnect(jack_port_id_t a, jack_port_id_t b, int connect,
                                                                     void* arg) {
    uncancellable(&portsConnected, a, b, connect, arg);
  }

 private:
  // JACK's process thread.
  [[gnu::noinline]] static int processCycle(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    Source* s = self->active.load(std::memory_order_acquire);
    if (s == nullptr) return 0;
    // Read from the graph this cycle runs on; libjack does not wait for a graph change here.
    self->carriedListeners.store(jack_port_connected(s->port), std::memory_order_release);
    void* buffer = jack_port_get_buffer(s->port, frames);
    jack_midi_clear_buffer(buffer);
    MidiPacketRing& ring = s->outbox.ring();
    for (int written = 0; written < JackMidiBackend::kEventsPerCycle; ++written) {
      const MidiPacketRing::Packet* packet = ring.front();
      if (packet == nullptr) break;
      // A full port buffer keeps the rest for the next cycle.
      if (jack_midi_event_write(buffer, 0, packet->bytes.data(), packet->size) != 0) break;
      ring.pop();
    }
    if (self->draining.load(std::memory_order_acquire)) self->cycleEnded.release();
    return 0;
  }

  // A JACK thread, when the server closes the client.
  [[gnu::noinline]] static void serverClosedClient(void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    self->shutDown.store(true);
    self->onServerGone();
  }

  // A JACK thread, for every connection made or broken between any two ports of the server.
  [[gnu::noinline]] static void portsConnected(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    jack_client_t* h = self->live.load(std::memory_order_acquire);
    jack_port_t* ours = self->ownPort.load(std::memory_order_acquire);
    if (h == nullptr || ours == nullptr) return;
    if (jack_port_by_id(h, a) != ours && jack_port_by_id(h, b) != ours) return;
    self->announcedListeners.fetch_add(connect != 0 ? 1 : -1, std::memory_order_acq_rel);
    if (connect != 0) self->onConnected();
  }
};

std::int32_t statusCode(int result) { return result != 0 ? result : -1; }

// True when a running server has a client named `name`. The server refuses a client under a name
// it holds with a plain server error, so a short-lived client of another name asks it.
bool nameTaken(const std::string& name) {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("Kadenzo name check", JackNoStartServer, &status);
  if (probe == nullptr) return false;
  char* uuid = jack_get_uuid_for_client_name(probe, name.c_str());
  const bool taken = uuid != nullptr;
  jack_free(uuid);
  jack_client_close(probe);
  return taken;
}

// ---- the work of the backend's queue ----

// Closes the client's JACK client, if any; its port goes with it.
void closeClient(JackClient& c) {
  if (c.handle == nullptr) return;
  c.active.store(nullptr, std::memory_order_release);
  c.ownPort.store(nullptr, std::memory_order_release);
  c.live.store(nullptr, std::memory_order_release);
  // No JACK thread of the client runs after this returns.
  jack_client_close(c.handle);
  c.handle = nullptr;
  if (const auto s = std::move(c.attached)) {
    s->port = nullptr;
    // Nothing takes these any more; they are not sent to a new server as if new.
    MidiPacketRing& ring = s->outbox.ring();
    while (ring.front() != nullptr) ring.pop();
  }
}

// Opens the JACK client under exactly its name, with the callbacks on `c`; a client of a server
// that shut it down is closed first.
MidiStatus openClient(JackClient& c) {
  if (c.handle != nullptr && c.shutDown.load()) closeClient(c);
  if (c.handle != nullptr) return MidiStatus::success();
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
  jack_status_t status{};
  jack_client_t* h = jack_client_open(c.name.c_str(), options, &status);
  if (h == nullptr) {
    const std::int32_t code = statusCode(static_cast<int>(status));
    if ((status & JackNameNotUnique) != 0 || ((status & JackServerError) != 0 && nameTaken(c.name))) {
      return MidiStatus::refusal(code, "jack_client_open",
                                 "JACK 客户端名“" + c.name + "”已被其他程序占用（例如另一个正在运行的 Kadenzo）");
    }
    return MidiStatus::failure(code, "jack_client_open", kStartJackAdvice);
  }
  if (jack_set_process_callback(h, &JackClient::process, &c) != 0 ||
      jack_set_port_connect_callback(h, &JackClient::onPortConnect, &c) != 0) {
    jack_client_close(h);
    return MidiStatus::failure(statusCode(static_cast<int>(status | JackFailure)), "jack_client_open");
  }
  jack_on_shutdown(h, &JackClient::onShutdown, &c);
  c.shutDown.store(false);
  c.handle = h;
  c.live.store(h, std::memory_order_release);
  return MidiStatus::success();
}

// Registers the source's port on the open client and activates the client.
MidiStatus attachSource(JackClient& c, const std::shared_ptr<Source>& s) {
  if (c.attached == s) return MidiStatus::success();
  if (c.handle == nullptr || c.attached) return MidiStatus::failure(-EINVAL, "jack_port_register");
  s->port = jack_port_register(c.handle, s->name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (s->port == nullptr) return MidiStatus::failure(-1, "jack_port_register");
  // A new port has no connection; one made while the client is activated is counted.
  c.announcedListeners.store(0, std::memory_order_release);
  c.carriedListeners.store(0, std::memory_order_release);
  c.ownPort.store(s->port, std::memory_order_release);
  c.active.store(s.get(), std::memory_order_release);
  const int err = jack_activate(c.handle);
  if (err != 0) {
    c.active.store(nullptr, std::memory_order_release);
    c.ownPort.store(nullptr, std::memory_order_release);
    jack_port_unregister(c.handle, s->port);
    s->port = nullptr;
    return MidiStatus::failure(statusCode(err), "jack_activate");
  }
  c.attached = s;
  return MidiStatus::success();
}

// Lets the queued packets of the source leave, stops the process callback and removes the port.
void detachSource(JackClient& c, const std::shared_ptr<Source>& s) {
  if (c.attached != s || c.handle == nullptr) return;
  if (!c.shutDown.load()) {
    while (c.cycleEnded.try_acquire()) {
    }
    c.draining.store(true, std::memory_order_release);
    // The cycle that took the last packets may still be running when the queue looks empty:
    // wait until a cycle ends after the queue was seen empty.
    for (int cycle = 0; cycle < kDrainCycles; ++cycle) {
      const bool emptyBefore = s->outbox.ring().empty();
      if (!c.cycleEnded.try_acquire_for(kDrainCycleWait)) {
        runtime::logWarning("midi", "JACK did not run a process cycle; MIDI messages still queued are lost");
        break;
      }
      if (emptyBefore) break;
    }
    c.draining.store(false, std::memory_order_release);
  }
  c.active.store(nullptr, std::memory_order_release);
  c.ownPort.store(nullptr, std::memory_order_release);
  jack_deactivate(c.handle);  // no process callback runs after this returns
  jack_port_unregister(c.handle, s->port);
  s->port = nullptr;
  c.attached.reset();
}

// Makes whatever of the client and its source is missing; success when both run.
MidiStatus bringUp(JackClient& c, const std::shared_ptr<Source>& s) {
  MidiStatus status = openClient(c);
  if (status.ok() && s) status = attachSource(c, s);
  // The first failing try says what libjack has to say; the next ones would only repeat it.
  jackMessagesQuiet.store(!status.ok(), std::memory_order_relaxed);
  return status;
}

}  // namespace

struct JackMidiBackend::Impl {
  // One client as the main thread sees it.
  struct Entry {
    Entry(std::shared_ptr<JackClient> c, runtime::MainQueue& queue)
        : jack(std::move(c)), retry(queue, {kFirstRetryPause, kLongestRetryPause}) {}

    std::shared_ptr<JackClient> jack;
    std::shared_ptr<Source> source;  // made, or to be made with its client
    Ref sourceRef = 0;
    bool open = false;            // the client and its source run on a server
    bool attemptRunning = false;  // a try to make them runs on the backend's queue
    bool answered = false;        // the answer to the create was reported
    bool refused = false;         // for good: nothing more is tried
    std::string lastFailure;      // the call and code of the last failed try, as logged
    // Connections announced and not reported yet: reported once the cycles carry them, or after
    // `listenerLooksLeft` more looks at the latest.
    int listenerReports = 0;
    int listenerLooksLeft = 0;
    runtime::RetryBackoff retry;
    runtime::TimerHandle answerDue;  // "no answer" unless the first try ends before
  };

  Impl(JackMidiBackend& b, runtime::MainQueue& q)
      : backend(b), queue(q), worker(std::make_shared<runtime::SerialQueue>("kadenzo.jack")) {}

  JackMidiBackend& backend;
  runtime::MainQueue& queue;
  // The one thread of the JACK calls that wait for the server. Shared only so that JACK's threads
  // can hand it their reports while it lives.
  std::shared_ptr<runtime::SerialQueue> worker;
  std::weak_ptr<Impl> self;
  Ref nextRef = 1;
  std::map<Ref, std::unique_ptr<Entry>> clients;
  std::map<Ref, Ref> ports;    // output port -> its client
  std::map<Ref, Ref> sources;  // source -> its client
  runtime::TimerHandle heldRetry;
  runtime::TimerHandle listenerWatch;

  Entry* entry(Ref ref) const {
    const auto it = clients.find(ref);
    return it == clients.end() ? nullptr : it->second.get();
  }

  // The way to the main thread from the backend's queue and JACK's threads, callable on any thread:
  // a report runs one main-queue turn later, handed over by the backend's queue. That queue runs
  // nothing once the backend is gone (it was joined, or left to itself with a server that does not
  // answer), so nothing reaches the main queue from here after that.
  struct ToMain {
    std::weak_ptr<runtime::SerialQueue> worker;
    runtime::MainQueue* main;
    std::weak_ptr<Impl> impl;

    void operator()(std::function<void(Impl&)> report) const {
      const auto w = worker.lock();
      if (!w) return;
      w->async([main = main, impl = impl, report = std::move(report)] { runtime::postIfAlive(*main, impl, report); });
    }
  };
  ToMain toMain() const { return {worker, &queue, self}; }

  // The first try, once the caller has made in this turn what it makes on the client.
  void tryNextTurn(Ref ref) {
    runtime::postIfAlive(queue, self, [ref](Impl& impl) {
      Entry* e = impl.entry(ref);
      if (e == nullptr) return;
      e->answerDue.cancel();
      e->answerDue =
          runtime::postAfterIfAlive(impl.queue, kAnswerWait, impl.self, [ref](Impl& late) { late.noAnswer(ref); });
      impl.attempt(ref);
    });
  }

  // Keeps trying to make the client and its source until a server takes them.
  void waitForServer(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr || e->refused) return;
    e->open = false;
    if (!e->retry.isActive()) e->retry.start([this, ref] { return attempt(ref); });
  }

  // One try on the backend's queue; true when there is nothing more to do. A try still running
  // (with a server that does not answer) is not joined by another.
  bool attempt(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr || e->open || e->refused) return true;
    if (e->attemptRunning) return false;
    e->attemptRunning = true;
    worker->async([jack = e->jack, source = e->source, toMain = toMain(), ref] {
      MidiStatus status = bringUp(*jack, source);
      // Through the queue, so that a try that ends after the backend has gone reports nothing.
      toMain([ref, status = std::move(status), source](Impl& impl) { impl.attemptDone(ref, status, source); });
    });
    return false;
  }

  // `made` is the source the try made with the client.
  void attemptDone(Ref ref, const MidiStatus& status, const std::shared_ptr<Source>& made) {
    Entry* e = entry(ref);
    if (e == nullptr) return;
    e->attemptRunning = false;
    if (status.ok() && !e->jack->shutDown.load() && made == e->source) {
      e->open = true;
      e->answered = true;
      e->answerDue.cancel();
      e->retry.cancel();
      e->lastFailure.clear();
      runtime::logInfo("midi", "JACK client '" + e->jack->name + "' is open");
      if (e->sourceRef != 0 && backend.onSourceRestored) backend.onSourceRestored(e->sourceRef);
      return;
    }
    // A source made on the client meanwhile is made at once, by a try of its own; a server that
    // went again meanwhile is left to the next try.
    if (status.ok() && !e->jack->shutDown.load()) {
      attempt(ref);
      return;
    }
    // Each new cause once: libjack says its part only for the first failing try, and the tries go
    // on for as long as the server is away.
    if (!status.ok()) {
      std::string failure = std::string(status.call) + " (" + std::to_string(status.code) + ")";
      if (failure != e->lastFailure) {
        runtime::logInfo("midi", "a try to make JACK client '" + e->jack->name + "' failed: " + failure);
        e->lastFailure = std::move(failure);
      }
    }
    if (!status.ok() && !e->answered) {
      e->answered = true;
      e->answerDue.cancel();
      // Only the answer to the create is final: a name taken while a lost source is made again may
      // be free at the next try.
      if (status.refused) {
        e->refused = true;
        e->retry.cancel();
      }
      const Ref source = e->sourceRef;
      if (!e->refused) waitForServer(ref);
      if (source != 0 && backend.onSourceFailed) backend.onSourceFailed(source, status);
      return;
    }
    waitForServer(ref);
  }

  // The first try has not ended within kAnswerWait: the server is there but does not answer.
  void noAnswer(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr || e->answered || e->open) return;
    e->answered = true;
    runtime::logWarning("midi", "the JACK server did not answer within " + std::to_string(kAnswerWait.count()) +
                                    " ms; trying again");
    waitForServer(ref);
    if (e->sourceRef != 0 && backend.onSourceFailed) {
      backend.onSourceFailed(e->sourceRef, MidiStatus::noAnswer(-ETIMEDOUT, "jack_client_open", kNoAnswerAdvice));
    }
  }

  // After the server shut the client down: closes what is left of it, reports its source lost
  // and starts opening it again.
  void serverGone(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr || !e->open || !e->jack->shutDown.load()) return;
    worker->async([jack = e->jack] { closeClient(*jack); });
    // The receivers went with the server; a restore sends the current state.
    if (e->source) e->source->outbox.clearHeld();
    runtime::logWarning("midi", "the JACK server shut down client '" + e->jack->name +
                                    "'; opening it again when a server runs");
    waitForServer(ref);
    if (e->sourceRef != 0 && backend.onSourceLost) backend.onSourceLost(e->sourceRef, kJackStoppedAdvice);
  }

  // A connection to the port was announced: reported once the process cycles carry it.
  void listenerConnected(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr || !e->open || e->sourceRef == 0) return;
    ++e->listenerReports;
    if (e->listenerLooksLeft == 0) e->listenerLooksLeft = kListenerLooks;
    checkListeners();
    if (listenerWatch.isActive() || !anyListenerDue()) return;
    listenerWatch = queue.repeatEvery(kListenerPoll, [weak = self] {
      if (const auto impl = weak.lock()) impl->checkListeners();
    });
  }

  bool anyListenerDue() const {
    return std::any_of(clients.begin(), clients.end(),
                       [](const auto& entry) { return entry.second->listenerLooksLeft > 0; });
  }

  // Reports the announced connections that the process cycles carry now, or that waited long enough.
  void checkListeners() {
    std::vector<std::pair<Ref, int>> carried;
    for (const auto& [ref, e] : clients) {
      if (e->listenerLooksLeft == 0) continue;
      const bool carries = e->jack->carriedListeners.load(std::memory_order_acquire) >=
                           e->jack->announcedListeners.load(std::memory_order_acquire);
      if (!e->open || e->sourceRef == 0) {
        e->listenerLooksLeft = 0;
        e->listenerReports = 0;
      } else if (carries || --e->listenerLooksLeft == 0) {
        carried.emplace_back(e->sourceRef, e->listenerReports);
        e->listenerLooksLeft = 0;
        e->listenerReports = 0;
      }
    }
    if (!anyListenerDue()) {
      listenerWatch.cancel();
      listenerWatch = {};
    }
    // Reported after the walk: a report may dispose a client.
    for (const auto& [source, reports] : carried) {
      for (int i = 0; i < reports && sources.contains(source) && backend.onListenerConnected; ++i) {
        backend.onListenerConnected(source);
      }
    }
  }

  // Moves the control changes held back into the queues that have room again, and reports the
  // sources that hold nothing any more; stops looking once none holds anything.
  void flushHeld() {
    std::vector<Ref> cleared;
    bool stillHolding = false;
    for (const auto& [ref, e] : clients) {
      if (!e->source || !e->source->outbox.holding()) continue;
      if (e->source->outbox.flush()) {
        if (e->sourceRef != 0) cleared.push_back(e->sourceRef);
      } else {
        stillHolding = true;
      }
    }
    if (!stillHolding) {
      heldRetry.cancel();
      heldRetry = {};
    }
    // Reported after the walk: a report may dispose a client.
    for (const Ref source : cleared) {
      if (sources.contains(source) && backend.onBacklogCleared) backend.onBacklogCleared(source);
    }
  }

  void watchHeld() {
    if (heldRetry.isActive()) return;
    heldRetry = queue.repeatEvery(kHeldRetry, [weak = self] {
      if (const auto impl = weak.lock()) impl->flushHeld();
    });
  }

  // A JACK client whose reports come back to the main queue under `ref`.
  std::shared_ptr<JackClient> makeClient(const std::string& name, Ref ref) {
    return std::make_shared<JackClient>(
        name, [toMain = toMain(), ref] { toMain([ref](Impl& impl) { impl.serverGone(ref); }); },
        [toMain = toMain(), ref] { toMain([ref](Impl& impl) { impl.listenerConnected(ref); }); });
  }
};

JackMidiBackend::JackMidiBackend(runtime::MainQueue& mainQueue) : impl_(std::make_shared<Impl>(*this, mainQueue)) {
  impl_->self = impl_;
  routeJackMessages();
  // A new backend's first try says what libjack has to say.
  jackMessagesQuiet.store(false, std::memory_order_relaxed);
}

JackMidiBackend::~JackMidiBackend() {
  while (!impl_->clients.empty()) disposeClient(impl_->clients.begin()->first);
  impl_->heldRetry.cancel();
  impl_->listenerWatch.cancel();
  if (!impl_->worker->shutdownWithin(kEndWait)) {
    runtime::logWarning("midi", "the JACK server did not answer in time; its client is left to the end of the program");
  }
}

MidiBackend::Created JackMidiBackend::createClient(const std::string& name) {
  const Ref ref = impl_->nextRef++;
  impl_->clients[ref] = std::make_unique<Impl::Entry>(impl_->makeClient(name, ref), impl_->queue);
  impl_->tryNextTurn(ref);
  return {ref, MidiStatus::success(), false, true};
}

MidiBackend::Created JackMidiBackend::createOutputPort(Ref client, const std::string& /*name*/) {
  if (impl_->entry(client) == nullptr) return {0, MidiStatus::failure(-EINVAL, "jack_port_register")};
  const Ref ref = impl_->nextRef++;
  impl_->ports.emplace(ref, client);
  return {ref, MidiStatus::success()};
}

MidiBackend::Created JackMidiBackend::createVirtualSource(Ref client, const std::string& name) {
  Impl::Entry* e = impl_->entry(client);
  // One source per client: the process callback serves one port.
  if (e == nullptr || e->source) return {0, MidiStatus::failure(-EINVAL, "jack_port_register")};

  const Ref ref = impl_->nextRef++;
  e->source = std::make_shared<Source>(name);
  e->sourceRef = ref;
  impl_->sources.emplace(ref, client);
  if (!e->open) return {ref, MidiStatus::success(), false, !e->answered};
  // On a client that runs: registered by a try of its own, answered like a create.
  e->open = false;
  e->answered = false;
  impl_->tryNextTurn(client);
  return {ref, MidiStatus::success(), false, true};
}

MidiStatus JackMidiBackend::inject(Ref source, std::span<const std::uint8_t> packet) {
  const auto it = impl_->sources.find(source);
  Impl::Entry* e = it == impl_->sources.end() ? nullptr : impl_->entry(it->second);
  if (e == nullptr || !e->source) return MidiStatus::failure(-EINVAL, "jack_midi_event_write");
  if (!e->open || e->jack->shutDown.load()) {
    return MidiStatus::failure(-EPIPE, "jack_midi_event_write", kJackStoppedAdvice);
  }
  if (packet.empty()) return MidiStatus::success();
  switch (e->source->outbox.push(packet)) {
    case MidiOutbox::Pushed::queued:
      return MidiStatus::success();
    case MidiOutbox::Pushed::held:
      impl_->watchHeld();
      return MidiStatus::holding(-ENOBUFS, "jack_midi_event_write", kHeldAdvice);
    case MidiOutbox::Pushed::dropped:
      break;
  }
  return MidiStatus::failure(-ENOBUFS, "jack_midi_event_write");
}

void JackMidiBackend::disposeSource(Ref source) {
  const auto it = impl_->sources.find(source);
  if (it == impl_->sources.end()) return;
  if (Impl::Entry* e = impl_->entry(it->second); e != nullptr && e->sourceRef == source) {
    // What is held goes into the queue as far as it fits; the packets already injected leave
    // first, on the backend's queue.
    e->source->outbox.flush();
    impl_->worker->async([jack = e->jack, s = std::move(e->source)] { detachSource(*jack, s); });
    e->sourceRef = 0;
  }
  impl_->sources.erase(it);
}

void JackMidiBackend::disposePort(Ref port) { impl_->ports.erase(port); }

void JackMidiBackend::disposeClient(Ref client) {
  Impl::Entry* e = impl_->entry(client);
  if (e == nullptr) return;
  if (e->sourceRef != 0) disposeSource(e->sourceRef);
  e->retry.cancel();
  e->answerDue.cancel();
  impl_->worker->async([jack = e->jack] { closeClient(*jack); });
  std::erase_if(impl_->sources, [client](const auto& entry) { return entry.second == client; });
  std::erase_if(impl_->ports, [client](const auto& entry) { return entry.second == client; });
  impl_->clients.erase(client);
}

}  // namespace kadenzo
