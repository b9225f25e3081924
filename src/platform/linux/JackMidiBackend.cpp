#include "platform/linux/JackMidiBackend.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>

#include "platform/linux/MidiPacketRing.h"
#include "runtime/Log.h"
#include "runtime/RetryBackoff.h"

namespace kadenzo {

namespace {

constexpr const char* kStartJackAdvice = "请先启动 JACK 服务";
constexpr const char* kJackStoppedAdvice = "JACK 服务已停止";
constexpr const char* kNoAnswerAdvice = "JACK 服务无应答";
// Waiting for the packets of a disposed source to leave: at most this many process cycles, and
// at most this long for any one of them.
constexpr int kDrainCycles = 64;
constexpr std::chrono::milliseconds kDrainCycleWait(500);

// The way back to the main queue for the backend's thread and JACK's own threads. Closed when the
// backend goes: what arrives later is dropped, so the queue need not outlive a client that the
// backend had to leave behind.
class MainLink {
 public:
  explicit MainLink(runtime::MainQueue& queue) : queue_(&queue) {}

  void post(runtime::MainQueue::Task task) {
    std::lock_guard lock(mutex_);
    if (queue_ != nullptr) queue_->post(std::move(task));
  }
  void close() {
    std::lock_guard lock(mutex_);
    queue_ = nullptr;
  }

 private:
  std::mutex mutex_;
  runtime::MainQueue* queue_;  // guarded by mutex_
};

// Runs JACK's calls that wait for the server, one at a time in the order given, on a thread of its
// own: a server that stops answering holds up this thread, never the caller's.
//
// Threads: post() and finish() on the owner's thread; the jobs run on the worker.
class JackWorker {
 public:
  JackWorker() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { run(*state); });
  }
  ~JackWorker() { finish(std::chrono::milliseconds(0)); }
  JackWorker(const JackWorker&) = delete;
  JackWorker& operator=(const JackWorker&) = delete;

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(state_->mutex);
      state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
  }

  // Waits up to `wait` until every job posted so far has run, then ends the thread: it is joined
  // when it is done, else left to itself, still running the jobs it holds should the call it is
  // stuck in ever return. False when it was left. Idempotent.
  bool finish(std::chrono::milliseconds wait) {
    if (!thread_.joinable()) return true;
    bool done = false;
    {
      std::unique_lock lock(state_->mutex);
      done = state_->idle.wait_for(lock, wait, [this] { return !state_->busy && state_->jobs.empty(); });
      state_->stopping = true;
    }
    state_->wake.notify_one();
    if (done) {
      thread_.join();
    } else {
      thread_.detach();
    }
    return done;
  }

 private:
  struct State {
    std::mutex mutex;  // guards jobs, busy, stopping
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool stopping = false;
  };

  // The worker; it shares the state, so a worker left to itself never outlives what it uses.
  static void run(State& state) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(state.mutex);
        state.wake.wait(lock, [&state] { return state.stopping || !state.jobs.empty(); });
        if (state.jobs.empty()) return;
        job = std::move(state.jobs.front());
        state.jobs.pop_front();
        state.busy = true;
      }
      job();
      job = nullptr;  // what it held goes here, after its calls
      std::lock_guard lock(state.mutex);
      state.busy = false;
      if (state.jobs.empty()) state.idle.notify_all();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

// A source: a MIDI output port once it is registered.
struct Source {
  explicit Source(std::string sourceName) : name(std::move(sourceName)) {}

  const std::string name;
  jack_port_t* port = nullptr;  // written on the backend's thread; read by JACK's process thread
  MidiPacketRing ring;          // pushed on the main thread, taken by JACK's process thread
};

// One JACK client as the backend's thread and JACK's threads see it. Whoever still uses it keeps it:
// the jobs of the backend's thread hold it while they run, so a client left behind with a server that
// stopped answering stays valid for the callbacks JACK may still make.
//
// `handle` and `attached` are the backend's thread's; `active`, `ownPort`, `live`, `shutDown`,
// `draining` and `cycleEnded` are shared with JACK's threads; the callbacks are set once.
struct JackClient {
  JackClient(std::string clientName, std::function<void()> serverGone, std::function<void()> connected)
      : name(std::move(clientName)), onServerGone(std::move(serverGone)), onConnected(std::move(connected)) {}

  const std::string name;
  // Post to the main queue; called on JACK's threads.
  const std::function<void()> onServerGone;
  const std::function<void()> onConnected;

  jack_client_t* handle = nullptr;
  std::shared_ptr<Source> attached;  // the source whose port is registered on `handle`

  std::atomic<jack_client_t*> live{nullptr};  // `handle` while it is open, for the callbacks
  std::atomic<Source*> active{nullptr};       // the source the process callback serves
  std::atomic<jack_port_t*> ownPort{nullptr};
  std::atomic<bool> shutDown{false};
  std::atomic<bool> draining{false};
  std::counting_semaphore<> cycleEnded{0};

  // JACK's process thread.
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    Source* s = self->active.load(std::memory_order_acquire);
    if (s == nullptr) return 0;
    void* buffer = jack_port_get_buffer(s->port, frames);
    jack_midi_clear_buffer(buffer);
    while (const MidiPacketRing::Packet* packet = s->ring.front()) {
      // A full port buffer keeps the rest for the next cycle.
      if (jack_midi_event_write(buffer, 0, packet->bytes.data(), packet->size) != 0) break;
      s->ring.pop();
    }
    if (self->draining.load(std::memory_order_acquire)) self->cycleEnded.release();
    return 0;
  }

  // A JACK thread, when the server closes the client.
  static void onShutdown(void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    self->shutDown.store(true);
    self->onServerGone();
  }

  // A JACK thread, for every connection made or broken between any two ports of the server.
  static void onPortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    if (connect == 0) return;
    jack_client_t* h = self->live.load(std::memory_order_acquire);
    jack_port_t* ours = self->ownPort.load(std::memory_order_acquire);
    if (h == nullptr || ours == nullptr) return;
    if (jack_port_by_id(h, a) != ours && jack_port_by_id(h, b) != ours) return;
    self->onConnected();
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

// ---- the work of the backend's thread ----

struct OpenOutcome {
  bool ok = false;
  jack_status_t status{};
  bool nameTaken = false;
};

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
    while (s->ring.front() != nullptr) s->ring.pop();
  }
}

// Opens the JACK client under exactly its name, with the callbacks on `c`; a client of a server
// that shut it down is closed first.
OpenOutcome openClient(JackClient& c) {
  if (c.handle != nullptr && c.shutDown.load()) closeClient(c);
  OpenOutcome out;
  if (c.handle != nullptr) {
    out.ok = true;
    return out;
  }
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
  jack_client_t* h = jack_client_open(c.name.c_str(), options, &out.status);
  if (h == nullptr) {
    out.nameTaken = (out.status & JackNameNotUnique) != 0 || ((out.status & JackServerError) != 0 && nameTaken(c.name));
    return out;
  }
  if (jack_set_process_callback(h, &JackClient::process, &c) != 0 ||
      jack_set_port_connect_callback(h, &JackClient::onPortConnect, &c) != 0) {
    jack_client_close(h);
    out.status = static_cast<jack_status_t>(out.status | JackFailure);
    return out;
  }
  jack_on_shutdown(h, &JackClient::onShutdown, &c);
  c.shutDown.store(false);
  c.handle = h;
  c.live.store(h, std::memory_order_release);
  out.ok = true;
  return out;
}

// Registers the source's port on the open client and activates the client.
MidiStatus attachSource(JackClient& c, const std::shared_ptr<Source>& s) {
  if (c.attached == s) return MidiStatus::success();
  if (c.handle == nullptr || c.attached) return MidiStatus::failure(-EINVAL, "jack_port_register");
  s->port = jack_port_register(c.handle, s->name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (s->port == nullptr) return MidiStatus::failure(-1, "jack_port_register");
  c.active.store(s.get(), std::memory_order_release);
  const int err = jack_activate(c.handle);
  if (err != 0) {
    c.active.store(nullptr, std::memory_order_release);
    jack_port_unregister(c.handle, s->port);
    s->port = nullptr;
    return MidiStatus::failure(statusCode(err), "jack_activate");
  }
  c.attached = s;
  c.ownPort.store(s->port, std::memory_order_release);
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
      const bool emptyBefore = s->ring.empty();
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

// Makes whatever of the client and its source is missing; true when both run.
bool bringUp(JackClient& c, const std::shared_ptr<Source>& s) {
  if (!openClient(c).ok) return false;
  return !s || attachSource(c, s).ok();
}

// Runs `work` on the backend's thread and waits for its result, at most JackMidiBackend::kAnswerWait;
// none when it did not come by then (the work goes on there, and what it makes stays with the
// client).
template <class R>
std::optional<R> runBounded(JackWorker& worker, std::function<R()> work) {
  struct Exchange {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<R> result;
  };
  auto exchange = std::make_shared<Exchange>();
  worker.post([exchange, work = std::move(work)] {
    R r = work();
    std::lock_guard lock(exchange->mutex);
    exchange->result = std::move(r);
    exchange->done.notify_one();
  });
  std::unique_lock lock(exchange->mutex);
  if (!exchange->done.wait_for(lock, JackMidiBackend::kAnswerWait, [&] { return exchange->result.has_value(); })) {
    return std::nullopt;
  }
  return std::move(exchange->result);
}

}  // namespace

struct JackMidiBackend::Impl {
  // One client as the main thread sees it.
  struct Entry {
    Entry(std::shared_ptr<JackClient> c, runtime::MainQueue& queue)
        : jack(std::move(c)), retry(queue, {kFirstRetryPause, kLongestRetryPause}) {}

    std::shared_ptr<JackClient> jack;
    std::shared_ptr<Source> source;  // made, or waiting with its client
    Ref sourceRef = 0;
    bool open = false;            // the client and its source run on a server
    bool attemptRunning = false;  // an attempt to make them runs on the backend's thread
    runtime::RetryBackoff retry;
  };

  Impl(JackMidiBackend& b, runtime::MainQueue& q) : backend(b), queue(q), link(std::make_shared<MainLink>(q)) {}

  JackMidiBackend& backend;
  runtime::MainQueue& queue;
  const std::shared_ptr<MainLink> link;
  JackWorker worker;
  std::weak_ptr<Impl> self;
  Ref nextRef = 1;
  std::map<Ref, std::unique_ptr<Entry>> clients;
  std::map<Ref, Ref> ports;    // output port -> its client
  std::map<Ref, Ref> sources;  // source -> its client

  Entry* entry(Ref ref) const {
    const auto it = clients.find(ref);
    return it == clients.end() ? nullptr : it->second.get();
  }

  // Keeps trying to make the client and its source until a server takes them.
  void waitForServer(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr) return;
    e->open = false;
    e->retry.start([this, ref] { return attempt(ref); });
  }

  // One try, on the backend's thread; true when there is nothing more to do. A try still running (with
  // a server that does not answer) is not joined by another.
  bool attempt(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr || e->open) return true;
    if (e->attemptRunning) return false;
    e->attemptRunning = true;
    worker.post([jack = e->jack, source = e->source, link = link, weak = self, ref] {
      const bool ok = bringUp(*jack, source);
      link->post([weak, ref, ok, source] {
        if (const auto impl = weak.lock()) impl->attemptDone(ref, ok, source);
      });
    });
    return false;
  }

  // `made` is the source the attempt made with the client.
  void attemptDone(Ref ref, bool ok, const std::shared_ptr<Source>& made) {
    Entry* e = entry(ref);
    if (e == nullptr) return;
    e->attemptRunning = false;
    // A server that went again meanwhile, or a source made on the client meanwhile, is left to the
    // next attempt.
    if (!ok || e->open || e->jack->shutDown.load() || made != e->source) return;
    e->open = true;
    e->retry.cancel();
    runtime::logInfo("midi", "JACK client '" + e->jack->name + "' is open");
    if (e->sourceRef != 0 && backend.onSourceRestored) backend.onSourceRestored(e->sourceRef);
  }

  // After the server shut the client down: closes what is left of it, reports its source lost
  // and starts opening it again.
  void serverGone(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr || !e->open || !e->jack->shutDown.load()) return;
    worker.post([jack = e->jack] { closeClient(*jack); });
    runtime::logWarning("midi", "the JACK server shut down client '" + e->jack->name +
                                    "'; opening it again when a server runs");
    waitForServer(ref);
    if (e->sourceRef != 0 && backend.onSourceLost) backend.onSourceLost(e->sourceRef, kJackStoppedAdvice);
  }

  void listenerConnected(Ref ref) {
    Entry* e = entry(ref);
    if (e == nullptr || !e->open || e->sourceRef == 0) return;
    if (backend.onListenerConnected) backend.onListenerConnected(e->sourceRef);
  }

  // A JACK client whose reports come back to the main queue under `ref`.
  std::shared_ptr<JackClient> makeClient(const std::string& name, Ref ref) {
    auto toMain = [link = link, weak = self, ref](void (Impl::*handle)(Ref)) {
      return [link, weak, ref, handle] {
        link->post([weak, ref, handle] {
          if (const auto impl = weak.lock()) (impl.get()->*handle)(ref);
        });
      };
    };
    return std::make_shared<JackClient>(name, toMain(&Impl::serverGone), toMain(&Impl::listenerConnected));
  }
};

JackMidiBackend::JackMidiBackend(runtime::MainQueue& mainQueue) : impl_(std::make_shared<Impl>(*this, mainQueue)) {
  impl_->self = impl_;
}

JackMidiBackend::~JackMidiBackend() {
  while (!impl_->clients.empty()) disposeClient(impl_->clients.begin()->first);
  if (!impl_->worker.finish(kEndWait)) {
    runtime::logWarning("midi", "the JACK server did not answer in time; its client is left to the end of the program");
  }
  impl_->link->close();
}

MidiBackend::Created JackMidiBackend::createClient(const std::string& name) {
  const Ref ref = impl_->nextRef++;
  auto jack = impl_->makeClient(name, ref);
  const auto outcome = runBounded<OpenOutcome>(impl_->worker, [jack] { return openClient(*jack); });
  if (outcome && !outcome->ok && outcome->nameTaken) {
    return {0, MidiStatus::refusal(statusCode(static_cast<int>(outcome->status)), "jack_client_open",
                                   "JACK 客户端名“" + name + "”已被其他程序占用（例如另一个正在运行的 Kadenzo）")};
  }
  auto& entry = impl_->clients[ref];
  entry = std::make_unique<Impl::Entry>(std::move(jack), impl_->queue);
  if (outcome && outcome->ok) {
    entry->open = true;
    return {ref, MidiStatus::success()};
  }
  // No server yet, or one that does not answer: the client is made when one does.
  impl_->waitForServer(ref);
  if (!outcome) return {ref, MidiStatus::failure(-ETIMEDOUT, "jack_client_open", kNoAnswerAdvice), true};
  return {ref, MidiStatus::failure(statusCode(static_cast<int>(outcome->status)), "jack_client_open", kStartJackAdvice),
          true};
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

  auto source = std::make_shared<Source>(name);
  const Ref ref = impl_->nextRef++;
  if (!e->open) {
    // Made with its client, once a server takes it.
    e->source = std::move(source);
    e->sourceRef = ref;
    impl_->sources.emplace(ref, client);
    return {ref, MidiStatus::success()};
  }
  const auto status =
      runBounded<MidiStatus>(impl_->worker, [jack = e->jack, source] { return attachSource(*jack, source); });
  if (status && !status->ok()) return {0, *status};
  e->source = std::move(source);
  e->sourceRef = ref;
  impl_->sources.emplace(ref, client);
  if (status) return {ref, MidiStatus::success()};
  impl_->waitForServer(client);
  return {ref, MidiStatus::failure(-ETIMEDOUT, "jack_port_register", kNoAnswerAdvice), true};
}

MidiStatus JackMidiBackend::inject(Ref source, std::span<const std::uint8_t> packet) {
  const auto it = impl_->sources.find(source);
  Impl::Entry* e = it == impl_->sources.end() ? nullptr : impl_->entry(it->second);
  if (e == nullptr || !e->source) return MidiStatus::failure(-EINVAL, "jack_midi_event_write");
  if (!e->open || e->jack->shutDown.load()) {
    return MidiStatus::failure(-EPIPE, "jack_midi_event_write", kJackStoppedAdvice);
  }
  if (packet.empty()) return MidiStatus::success();
  if (!e->source->ring.push(packet)) return MidiStatus::failure(-ENOBUFS, "jack_midi_event_write");
  return MidiStatus::success();
}

void JackMidiBackend::disposeSource(Ref source) {
  const auto it = impl_->sources.find(source);
  if (it == impl_->sources.end()) return;
  if (Impl::Entry* e = impl_->entry(it->second); e != nullptr && e->sourceRef == source) {
    // The packets already injected leave first, on the backend's thread.
    impl_->worker.post([jack = e->jack, s = std::move(e->source)] { detachSource(*jack, s); });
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
  impl_->worker.post([jack = e->jack] { closeClient(*jack); });
  std::erase_if(impl_->sources, [client](const auto& entry) { return entry.second == client; });
  std::erase_if(impl_->ports, [client](const auto& entry) { return entry.second == client; });
  impl_->clients.erase(client);
}

}  // namespace kadenzo
