#include "platform/linux/JackMidiBackend.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <semaphore>
#include <string>

#include "platform/linux/MidiPacketRing.h"
#include "runtime/Log.h"
#include "runtime/RetryBackoff.h"

namespace kadenzo {

namespace {

constexpr const char* kStartJackAdvice = "请先启动 JACK 服务";
constexpr const char* kJackStoppedAdvice = "JACK 服务已停止";
// Waiting for the packets of a disposed source to leave: at most this many process cycles, and
// at most this long for any one of them.
constexpr int kDrainCycles = 64;
constexpr std::chrono::milliseconds kDrainCycleWait(500);

// One JACK client. Shared with JACK's threads: `source`, `shutDown`, `draining`, `cycleEnded`,
// the source's ring and what `onServerGone` posts; everything else is touched on the calling
// thread only.
struct JackClient {
  struct Source {
    std::string name;
    jack_port_t* port = nullptr;
    MidiPacketRing ring;
  };

  JackClient(std::string clientName, std::function<void()> serverGone, runtime::MainQueue& queue)
      : name(std::move(clientName)),
        onServerGone(std::move(serverGone)),
        reopen(queue, {JackMidiBackend::kFirstRetryPause, JackMidiBackend::kLongestRetryPause}) {}

  const std::string name;
  // Posts the handling of a shutdown to the main queue; called on a JACK thread.
  const std::function<void()> onServerGone;
  runtime::RetryBackoff reopen;
  jack_client_t* handle = nullptr;  // none while the server is gone
  std::atomic<Source*> source{nullptr};
  std::atomic<bool> shutDown{false};
  std::atomic<bool> draining{false};
  std::counting_semaphore<> cycleEnded{0};
  std::unique_ptr<Source> ownedSource;

  // JACK's process thread.
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    Source* s = self->source.load(std::memory_order_acquire);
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

  // Opens the JACK client under exactly `name`, with the callbacks on this object; null with the
  // status bits in `status` when it fails.
  jack_client_t* open(jack_status_t& status) {
    status = {};
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
    jack_client_t* h = jack_client_open(name.c_str(), options, &status);
    if (h == nullptr) return nullptr;
    if (jack_set_process_callback(h, &JackClient::process, this) != 0) {
      jack_client_close(h);
      status = static_cast<jack_status_t>(status | JackFailure);
      return nullptr;
    }
    jack_on_shutdown(h, &JackClient::onShutdown, this);
    return h;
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

// The failure of opening a client named `name`.
MidiStatus openFailure(jack_status_t status, const std::string& name) {
  const std::int32_t code = statusCode(static_cast<int>(status));
  if ((status & JackNameNotUnique) != 0 || ((status & JackServerError) != 0 && nameTaken(name))) {
    return MidiStatus::refusal(code, "jack_client_open",
                               "JACK 客户端名“" + name + "”已被其他程序占用（例如另一个正在运行的 Kadenzo）");
  }
  return MidiStatus::failure(code, "jack_client_open", kStartJackAdvice);
}

}  // namespace

struct JackMidiBackend::Impl {
  Impl(JackMidiBackend& b, runtime::MainQueue& q) : backend(b), queue(q) {}

  JackMidiBackend& backend;
  runtime::MainQueue& queue;
  Ref nextRef = 1;
  std::map<Ref, std::unique_ptr<JackClient>> clients;
  std::map<Ref, Ref> ports;    // output port -> its client
  std::map<Ref, Ref> sources;  // source -> its client

  JackClient* client(Ref ref) const {
    const auto it = clients.find(ref);
    return it == clients.end() ? nullptr : it->second.get();
  }

  [[nodiscard]] Ref sourceOf(Ref clientRef) const {
    for (const auto& [source, owner] : sources) {
      if (owner == clientRef) return source;
    }
    return 0;
  }

  // Main thread, after the server shut the client down: closes what is left of it, reports its
  // source lost and starts opening it again.
  void serverGone(Ref ref) {
    JackClient* c = client(ref);
    if (c == nullptr || c->handle == nullptr || !c->shutDown.load()) return;
    c->source.store(nullptr, std::memory_order_release);
    // No JACK thread of the client runs after this returns.
    jack_client_close(c->handle);
    c->handle = nullptr;
    if (c->ownedSource) {
      c->ownedSource->port = nullptr;
      // Nothing takes these any more; they are not sent to a new server as if new.
      while (c->ownedSource->ring.front() != nullptr) c->ownedSource->ring.pop();
    }
    runtime::logWarning("midi", "the JACK server shut down client '" + c->name + "'; opening it again when a server runs");
    const Ref source = sourceOf(ref);
    c->reopen.start([this, ref] { return reopen(ref); });
    if (source != 0 && backend.onSourceLost) backend.onSourceLost(source, kJackStoppedAdvice);
  }

  // One attempt to open a client that the server shut down, with its port; true when done.
  bool reopen(Ref ref) {
    JackClient* c = client(ref);
    if (c == nullptr || c->handle != nullptr) return true;
    jack_status_t status{};
    jack_client_t* h = c->open(status);
    if (h == nullptr) return false;
    c->shutDown.store(false);
    if (JackClient::Source* s = c->ownedSource.get()) {
      s->port = jack_port_register(h, s->name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
      if (s->port == nullptr) {
        jack_client_close(h);
        return false;
      }
      c->source.store(s, std::memory_order_release);
      if (jack_activate(h) != 0) {
        c->source.store(nullptr, std::memory_order_release);
        s->port = nullptr;
        jack_client_close(h);
        return false;
      }
    }
    c->handle = h;
    runtime::logInfo("midi", "JACK client '" + c->name + "' is open again");
    const Ref source = sourceOf(ref);
    if (source != 0 && backend.onSourceRestored) backend.onSourceRestored(source);
    return true;
  }

  // Lets the queued packets leave, stops the process callback and removes the port.
  static void closeSource(JackClient& c) {
    JackClient::Source* s = c.ownedSource.get();
    if (s == nullptr) return;
    if (c.handle == nullptr) {  // the server is gone, and so is the port
      c.ownedSource.reset();
      return;
    }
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
    c.source.store(nullptr, std::memory_order_release);
    jack_deactivate(c.handle);  // no process callback runs after this returns
    jack_port_unregister(c.handle, s->port);
    c.ownedSource.reset();
  }
};

JackMidiBackend::JackMidiBackend(runtime::MainQueue& mainQueue) : impl_(std::make_shared<Impl>(*this, mainQueue)) {}

JackMidiBackend::~JackMidiBackend() {
  while (!impl_->clients.empty()) disposeClient(impl_->clients.begin()->first);
}

MidiBackend::Created JackMidiBackend::createClient(const std::string& name) {
  const Ref ref = impl_->nextRef;
  auto serverGone = [weak = std::weak_ptr<Impl>(impl_), &queue = impl_->queue, ref] {
    queue.post([weak, ref] {
      if (const auto impl = weak.lock()) impl->serverGone(ref);
    });
  };
  auto client = std::make_unique<JackClient>(name, std::move(serverGone), impl_->queue);
  jack_status_t status{};
  client->handle = client->open(status);
  if (client->handle == nullptr) return {0, openFailure(status, name)};
  ++impl_->nextRef;
  impl_->clients.emplace(ref, std::move(client));
  return {ref, MidiStatus::success()};
}

MidiBackend::Created JackMidiBackend::createOutputPort(Ref client, const std::string& /*name*/) {
  if (impl_->client(client) == nullptr) return {0, MidiStatus::failure(-EINVAL, "jack_port_register")};
  const Ref ref = impl_->nextRef++;
  impl_->ports.emplace(ref, client);
  return {ref, MidiStatus::success()};
}

MidiBackend::Created JackMidiBackend::createVirtualSource(Ref client, const std::string& name) {
  JackClient* c = impl_->client(client);
  // One source per client: the process callback serves one port.
  if (c == nullptr || c->ownedSource) return {0, MidiStatus::failure(-EINVAL, "jack_port_register")};

  if (c->handle == nullptr) return {0, MidiStatus::failure(-EPIPE, "jack_port_register", kJackStoppedAdvice)};
  auto source = std::make_unique<JackClient::Source>();
  source->name = name;
  source->port = jack_port_register(c->handle, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (source->port == nullptr) return {0, MidiStatus::failure(-1, "jack_port_register")};
  c->source.store(source.get(), std::memory_order_release);
  const int err = jack_activate(c->handle);
  if (err != 0) {
    c->source.store(nullptr, std::memory_order_release);
    jack_port_unregister(c->handle, source->port);
    return {0, MidiStatus::failure(statusCode(err), "jack_activate")};
  }
  c->ownedSource = std::move(source);
  const Ref ref = impl_->nextRef++;
  impl_->sources.emplace(ref, client);
  return {ref, MidiStatus::success()};
}

MidiStatus JackMidiBackend::inject(Ref source, std::span<const std::uint8_t> packet) {
  const auto it = impl_->sources.find(source);
  JackClient* c = it == impl_->sources.end() ? nullptr : impl_->client(it->second);
  if (c == nullptr || !c->ownedSource) return MidiStatus::failure(-EINVAL, "jack_midi_event_write");
  if (c->handle == nullptr || c->shutDown.load()) {
    return MidiStatus::failure(-EPIPE, "jack_midi_event_write", kJackStoppedAdvice);
  }
  if (packet.empty()) return MidiStatus::success();
  if (!c->ownedSource->ring.push(packet)) return MidiStatus::failure(-ENOBUFS, "jack_midi_event_write");
  return MidiStatus::success();
}

void JackMidiBackend::disposeSource(Ref source) {
  const auto it = impl_->sources.find(source);
  if (it == impl_->sources.end()) return;
  if (JackClient* c = impl_->client(it->second)) Impl::closeSource(*c);
  impl_->sources.erase(it);
}

void JackMidiBackend::disposePort(Ref port) { impl_->ports.erase(port); }

void JackMidiBackend::disposeClient(Ref client) {
  const auto it = impl_->clients.find(client);
  if (it == impl_->clients.end()) return;
  Impl::closeSource(*it->second);
  it->second->reopen.cancel();
  if (it->second->handle != nullptr) jack_client_close(it->second->handle);
  std::erase_if(impl_->sources, [client](const auto& entry) { return entry.second == client; });
  std::erase_if(impl_->ports, [client](const auto& entry) { return entry.second == client; });
  impl_->clients.erase(it);
}

}  // namespace kadenzo
