/*
 * Plays the MIDI service in memory. Each create logs its call, then uses up a one-shot failure if
 * one is set, or else raises a live count and hands out the next ref. Clients, ports and sources
 * draw on one counter, so a client, port and source made in turn get 1, 2 and 3. Ref 0 goes with a
 * failed create.
 */
#include "support/FakeMidiBackend.h"

#include <utility>

namespace kadenzo::testing {

namespace {

// The reset is needed because a moved-from optional still holds a value, so the setting would
// apply again.
template <class T>
std::optional<T> takeOnce(std::optional<T>& slot) {
  std::optional<T> value = std::move(slot);
  slot.reset();
  return value;
}

}  // namespace

MidiBackend::Created FakeMidiBackend::createClient(const std::string& name) {
  calls.push_back("createClient " + name);
  // Failure wins over waiting, and waiting over pending. A setting not reached stays armed: with
  // failure and waiting both set, the first call fails and the second waits.
  if (auto failure = takeOnce(failNextClient)) return {0, *failure};
  ++liveClients;
  if (auto waiting = takeOnce(waitNextClient)) return {nextRef_++, *waiting, true};
  if (std::exchange(pendNextClient, false)) return {nextRef_++, MidiStatus::success(), false, true};
  return {nextRef_++, MidiStatus::success()};
}

MidiBackend::Created FakeMidiBackend::createOutputPort(Ref /*client*/, const std::string& name) {
  calls.push_back("createOutputPort " + name);
  if (auto failure = takeOnce(failNextPort)) return {0, *failure};
  ++livePorts;
  return {nextRef_++, MidiStatus::success()};
}

MidiBackend::Created FakeMidiBackend::createVirtualSource(Ref /*client*/, const std::string& name) {
  calls.push_back("createVirtualSource " + name);
  if (auto failure = takeOnce(failNextSource)) return {0, *failure};
  ++liveSources;
  lastSource = nextRef_;
  return {nextRef_++, MidiStatus::success()};
}

MidiStatus FakeMidiBackend::inject(Ref /*source*/, std::span<const std::uint8_t> packet) {
  // Not used up, unlike the create failures; a refused packet is not recorded.
  if (failInject) return *failInject;
  packets.push_back({{packet.begin(), packet.end()}, clock_ != nullptr ? clock_->monotonicNow() : runtime::MonotonicTime{}});
  return MidiStatus::success();
}

void FakeMidiBackend::disposeSource(Ref /*source*/) {
  calls.emplace_back("disposeSource");
  --liveSources;
}

void FakeMidiBackend::disposePort(Ref /*port*/) {
  calls.emplace_back("disposePort");
  --livePorts;
}

void FakeMidiBackend::disposeClient(Ref /*client*/) {
  calls.emplace_back("disposeClient");
  --liveClients;
}

std::vector<std::vector<std::uint8_t>> FakeMidiBackend::packetBytes() const {
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(packets.size());
  for (const auto& p : packets) out.push_back(p.bytes);
  return out;
}

}  // namespace kadenzo::testing
