#include "platform/linux/JackMidiBackend.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <semaphore>

#include "platform/linux/MidiPacketRing.h"
#include "runtime/Log.h"

namespace kadenzo {

namespace {

constexpr const char* kStartJackAdvice = "请先启动 JACK 服务";
constexpr const char* kJackStoppedAdvice = "JACK 服务已停止";
// Waiting for the packets of a disposed source to leave: at most this many process cycles, and
// at most this long for any one of them.
constexpr int kDrainCycles = 64;
constexpr std::chrono::milliseconds kDrainCycleWait(500);

// One JACK client. Shared with JACK's threads: `source`, `shutDown`, `draining`, `cycleEnded`
// and the source's ring; everything else is touched on the calling thread only.
struct JackClient {
  struct Source {
    jack_port_t* port = nullptr;
    MidiPacketRing ring;
  };

  jack_client_t* handle = nullptr;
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
  static void onShutdown(void* arg) { static_cast<JackClient*>(arg)->shutDown.store(true); }
};

std::int32_t statusCode(int result) { return result != 0 ? result : -1; }

}  // namespace

struct JackMidiBackend::Impl {
  Ref nextRef = 1;
  std::map<Ref, std::unique_ptr<JackClient>> clients;
  std::map<Ref, Ref> ports;    // output port -> its client
  std::map<Ref, Ref> sources;  // source -> its client

  JackClient* client(Ref ref) const {
    const auto it = clients.find(ref);
    return it == clients.end() ? nullptr : it->second.get();
  }

  // Lets the queued packets leave, stops the process callback and removes the port.
  static void closeSource(JackClient& c) {
    JackClient::Source* s = c.ownedSource.get();
    if (s == nullptr) return;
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

JackMidiBackend::JackMidiBackend() : impl_(std::make_unique<Impl>()) {}

JackMidiBackend::~JackMidiBackend() {
  while (!impl_->clients.empty()) disposeClient(impl_->clients.begin()->first);
}

MidiBackend::Created JackMidiBackend::createClient(const std::string& name) {
  auto client = std::make_unique<JackClient>();
  jack_status_t status{};
  client->handle = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (client->handle == nullptr) {
    return {0, MidiStatus::failure(statusCode(static_cast<int>(status)), "jack_client_open", kStartJackAdvice)};
  }
  const int err = jack_set_process_callback(client->handle, &JackClient::process, client.get());
  if (err != 0) {
    jack_client_close(client->handle);
    return {0, MidiStatus::failure(statusCode(err), "jack_set_process_callback")};
  }
  jack_on_shutdown(client->handle, &JackClient::onShutdown, client.get());
  const Ref ref = impl_->nextRef++;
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

  auto source = std::make_unique<JackClient::Source>();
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
  if (c->shutDown.load()) return MidiStatus::failure(-EPIPE, "jack_midi_event_write", kJackStoppedAdvice);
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
  jack_client_close(it->second->handle);
  std::erase_if(impl_->sources, [client](const auto& entry) { return entry.second == client; });
  std::erase_if(impl_->ports, [client](const auto& entry) { return entry.second == client; });
  impl_->clients.erase(it);
}

}  // namespace kadenzo
