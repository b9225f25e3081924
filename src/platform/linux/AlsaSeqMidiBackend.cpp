/*
 * Splits packets of raw MIDI bytes into ALSA sequencer events and sends them through ports that
 * other programs subscribe to. A client has to exist before a port or source can be made on it;
 * inject() then gets from the source's number to its encoder and its client's sequencer handle.
 * Output ports are bookkeeping only, and inject() never looks at them. Disposing a client also
 * takes down what was made on it.
 */
#include "platform/linux/AlsaSeqMidiBackend.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <map>

namespace kadenzo {

namespace {

// Packets are at most 64 bytes; the encoder needs room for the longest message in one.
constexpr std::size_t kEncoderBytes = 64;
constexpr const char* kLoadSequencerAdvice = "请加载 ALSA 音序器（snd-seq 内核模块）";

struct SeqCloser {
  void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
struct EncoderFreer {
  void operator()(snd_midi_event_t* encoder) const { snd_midi_event_free(encoder); }
};

}  // namespace

struct AlsaSeqMidiBackend::Impl {
  struct Source {
    Ref client;
    int port;
    std::unique_ptr<snd_midi_event_t, EncoderFreer> encoder;
  };

  // One counter numbers clients, ports and sources alike, so a number from one map does not turn
  // up in another. It starts at 1 because the create methods return 0 on failure.
  Ref nextRef = 1;
  std::map<Ref, std::unique_ptr<snd_seq_t, SeqCloser>> clients;
  std::map<Ref, Ref> ports;  // output port -> its client
  std::map<Ref, Source> sources;

  snd_seq_t* seq(Ref client) const {
    const auto it = clients.find(client);
    return it == clients.end() ? nullptr : it->second.get();
  }

  // The port is deleted while its client's handle can still be looked up; the erase then frees the
  // encoder and invalidates `it`.
  void removeSource(std::map<Ref, Source>::iterator it) {
    if (snd_seq_t* s = seq(it->second.client)) snd_seq_delete_simple_port(s, it->second.port);
    sources.erase(it);
  }
};

AlsaSeqMidiBackend::AlsaSeqMidiBackend() : impl_(std::make_unique<Impl>()) {}

AlsaSeqMidiBackend::~AlsaSeqMidiBackend() {
  while (!impl_->clients.empty()) disposeClient(impl_->clients.begin()->first);
}

MidiBackend::Created AlsaSeqMidiBackend::createClient(const std::string& name) {
  snd_seq_t* raw = nullptr;
  int err = snd_seq_open(&raw, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK);
  if (err < 0) return {0, MidiStatus::failure(err, "snd_seq_open", kLoadSequencerAdvice)};
  std::unique_ptr<snd_seq_t, SeqCloser> seq(raw);
  err = snd_seq_set_client_name(seq.get(), name.c_str());
  if (err < 0) return {0, MidiStatus::failure(err, "snd_seq_set_client_name")};
  const Ref ref = impl_->nextRef++;
  impl_->clients.emplace(ref, std::move(seq));
  return {ref, MidiStatus::success()};
}

MidiBackend::Created AlsaSeqMidiBackend::createOutputPort(Ref client, const std::string& /*name*/) {
  if (impl_->seq(client) == nullptr) return {0, MidiStatus::failure(-EINVAL, "snd_seq_create_simple_port")};
  const Ref ref = impl_->nextRef++;
  impl_->ports.emplace(ref, client);
  return {ref, MidiStatus::success()};
}

MidiBackend::Created AlsaSeqMidiBackend::createVirtualSource(Ref client, const std::string& name) {
  snd_seq_t* seq = impl_->seq(client);
  if (seq == nullptr) return {0, MidiStatus::failure(-EINVAL, "snd_seq_create_simple_port")};

  snd_midi_event_t* rawEncoder = nullptr;
  // The encoder comes before the port, so an encoder failure leaves no port behind, and a port
  // failure frees the encoder on return.
  int err = snd_midi_event_new(kEncoderBytes, &rawEncoder);
  if (err < 0) return {0, MidiStatus::failure(err, "snd_midi_event_new")};
  std::unique_ptr<snd_midi_event_t, EncoderFreer> encoder(rawEncoder);

  const int port = snd_seq_create_simple_port(
      seq, name.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) return {0, MidiStatus::failure(port, "snd_seq_create_simple_port")};

  const Ref ref = impl_->nextRef++;
  impl_->sources.emplace(ref, Impl::Source{client, port, std::move(encoder)});
  return {ref, MidiStatus::success()};
}

MidiStatus AlsaSeqMidiBackend::inject(Ref source, std::span<const std::uint8_t> packet) {
  const auto it = impl_->sources.find(source);
  if (it == impl_->sources.end()) return MidiStatus::failure(-EINVAL, "snd_seq_event_output_direct");
  // Not null here: a source is created only on an existing client, and disposeClient() removes a
  // client's sources before the client.
  snd_seq_t* seq = impl_->seq(it->second.client);
  snd_midi_event_t* encoder = it->second.encoder.get();

  // Each packet stands alone: no running status carries over from the one before.
  snd_midi_event_reset_encode(encoder);
  std::size_t pos = 0;
  // One encode call stops after the first complete message, so a packet may take several passes:
  // 90 3C 40 80 3C 40 gives a note-on with pos at 3, then a note-off with pos at 6. If a later
  // message fails, the earlier ones have already gone out.
  while (pos < packet.size()) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    const long used = snd_midi_event_encode(encoder, packet.data() + pos, static_cast<long>(packet.size() - pos), &ev);
    if (used < 0) return MidiStatus::failure(static_cast<std::int32_t>(used), "snd_midi_event_encode");
    // No byte taken means no progress, and the loop would never end.
    if (used == 0) break;
    pos += static_cast<std::size_t>(used);
    if (ev.type == SND_SEQ_EVENT_NONE) continue;  // the packet ended inside a message
    snd_seq_ev_set_source(&ev, it->second.port);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    const int err = snd_seq_event_output_direct(seq, &ev);
    if (err < 0) return MidiStatus::failure(err, "snd_seq_event_output_direct");
  }
  return MidiStatus::success();
}

void AlsaSeqMidiBackend::disposeSource(Ref source) {
  const auto it = impl_->sources.find(source);
  if (it != impl_->sources.end()) impl_->removeSource(it);
}

void AlsaSeqMidiBackend::disposePort(Ref port) { impl_->ports.erase(port); }

void AlsaSeqMidiBackend::disposeClient(Ref client) {
  // Sources go before the client because removeSource() needs its open handle to delete their
  // ports. The post-increment steps on before the erase invalidates the iterator.
  for (auto it = impl_->sources.begin(); it != impl_->sources.end();) {
    if (it->second.client == client) {
      impl_->removeSource(it++);
    } else {
      ++it;
    }
  }
  std::erase_if(impl_->ports, [client](const auto& entry) { return entry.second == client; });
  impl_->clients.erase(client);
}

}  // namespace kadenzo
