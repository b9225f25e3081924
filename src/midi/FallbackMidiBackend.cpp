/*
 * Joins two MIDI services into one by marking each reference with the service it belongs to.
 * createClient decides which service is used, and the mark on the client's reference then steers
 * every later call: ports and sources made on it inherit the mark, and inject and the dispose
 * calls remove it before forwarding. Reports travel the other way, through handlers set in the
 * constructor that add the mark before the owner's callback sees the reference. The reason the
 * preferred service failed is kept, because a fallback may report its own failure only later.
 */
#include "midi/FallbackMidiBackend.h"

#include <cassert>

#include "runtime/Log.h"

namespace kadenzo {

// Both services must be non-null, since their callbacks are set here. The handlers capture `this`,
// which stays valid because the class owns both services and cannot be copied.
FallbackMidiBackend::FallbackMidiBackend(std::unique_ptr<MidiBackend> preferred, std::unique_ptr<MidiBackend> fallback,
                                         std::string advice)
    : preferred_(std::move(preferred)), fallback_(std::move(fallback)), advice_(std::move(advice)) {
  // Each service reports under its own references; the owner knows them tagged.
  for (const bool isFallback : {false, true}) {
    MidiBackend& service = isFallback ? *fallback_ : *preferred_;
    service.onSourceLost = [this, isFallback](Ref source, const std::string& reason) {
      // The owner's callback is looked up when the report arrives, so it may be set after
      // construction.
      if (onSourceLost) onSourceLost(tagged({source, {}}, isFallback).ref, reason);
    };
    service.onSourceRestored = [this, isFallback](Ref source) {
      if (onSourceRestored) onSourceRestored(tagged({source, {}}, isFallback).ref);
    };
    service.onListenerConnected = [this, isFallback](Ref source) {
      if (onListenerConnected) onListenerConnected(tagged({source, {}}, isFallback).ref);
    };
    service.onSourceFailed = [this, isFallback](Ref source, const MidiStatus& status) {
      if (!onSourceFailed) return;
      // Only a client the preferred service did not take is on the fallback.
      onSourceFailed(tagged({source, {}}, isFallback).ref, isFallback ? bothFailed(preferredFailure_, status) : status);
    };
    service.onBacklogCleared = [this, isFallback](Ref source) {
      if (onBacklogCleared) onBacklogCleared(tagged({source, {}}, isFallback).ref);
    };
  }
}

FallbackMidiBackend::~FallbackMidiBackend() = default;

MidiBackend* FallbackMidiBackend::serviceOf(Ref ref) const {
  // Zero must be caught before the bit test: its lowest bit is clear, so it would pass for a
  // reference of the preferred service.
  if (ref == 0) return nullptr;
  return (ref & 1U) != 0 ? fallback_.get() : preferred_.get();
}

MidiBackend::Created FallbackMidiBackend::tagged(Created created, bool fallback) {
  // Zero means nothing was made. Marking it for the fallback would give 1, which would look like a
  // real reference.
  if (created.ref == 0) return created;
  // Services hand out small counters; a reference that would lose its top bit is a programming error.
  assert(created.ref < 0x80000000U);
  // Inner reference 5 becomes 10 on the preferred service and 11 on the fallback, so equal
  // counters of the two services never clash; inner() turns both back into 5.
  created.ref = (created.ref << 1) | (fallback ? 1U : 0U);
  return created;
}

MidiStatus FallbackMidiBackend::bothFailed(const MidiStatus& preferred, const MidiStatus& fallback) const {
  std::string advice = std::string(fallback.call) + " 失败: " + std::to_string(fallback.code);
  // A fallback whose service is there knows why it failed; otherwise neither service is there.
  const bool knowsWhy = (fallback.refused || fallback.unanswered) && !fallback.advice.empty();
  const std::string& what = knowsWhy ? fallback.advice : advice_;
  if (!what.empty()) advice += "。" + what;
  MidiStatus both = MidiStatus::failure(preferred.code, preferred.call, std::move(advice));
  // These flags come from the fallback because it had the last word: the controller ends a waiting
  // start only when `refused` is set.
  both.refused = fallback.refused;
  both.unanswered = fallback.unanswered;
  return both;
}

MidiBackend::Created FallbackMidiBackend::createClient(const std::string& name) {
  Created first = preferred_->createClient(name);
  if (first.status.ok()) return tagged(std::move(first), false);

  Created second = fallback_->createClient(name);
  if (second.status.ok()) {
    runtime::logInfo("midi", std::string(first.status.call) + " failed (" + std::to_string(first.status.code) +
                                 "); using the fallback MIDI service");
    // Needed by the onSourceFailed handler, which may have to report both failures long after this
    // call has returned.
    preferredFailure_ = first.status;
    return tagged(std::move(second), true);
  }

  // Built first, because `second` is moved from below.
  Created failed{0, bothFailed(first.status, second.status)};
  // A fallback that waits for its service keeps the client: it is made there once the service runs.
  if (second.waiting && second.ref != 0) {
    preferredFailure_ = first.status;
    // Only the reference is taken over; the status remains the combined failure.
    failed.ref = tagged(std::move(second), true).ref;
    failed.waiting = true;
  }
  return failed;
}

MidiBackend::Created FallbackMidiBackend::createOutputPort(Ref client, const std::string& name) {
  MidiBackend* service = serviceOf(client);
  if (service == nullptr) return {0, MidiStatus::failure(-1, "createOutputPort")};
  // The result carries the client's mark, so later calls with the port reach the service that made
  // it.
  return tagged(service->createOutputPort(inner(client), name), service == fallback_.get());
}

MidiBackend::Created FallbackMidiBackend::createVirtualSource(Ref client, const std::string& name) {
  MidiBackend* service = serviceOf(client);
  if (service == nullptr) return {0, MidiStatus::failure(-1, "createVirtualSource")};
  return tagged(service->createVirtualSource(inner(client), name), service == fallback_.get());
}

MidiStatus FallbackMidiBackend::inject(Ref source, std::span<const std::uint8_t> packet) {
  MidiBackend* service = serviceOf(source);
  if (service == nullptr) return MidiStatus::failure(-1, "inject");
  return service->inject(inner(source), packet);
}

void FallbackMidiBackend::disposeSource(Ref source) {
  if (MidiBackend* service = serviceOf(source)) service->disposeSource(inner(source));
}

void FallbackMidiBackend::disposePort(Ref port) {
  if (MidiBackend* service = serviceOf(port)) service->disposePort(inner(port));
}

void FallbackMidiBackend::disposeClient(Ref client) {
  if (MidiBackend* service = serviceOf(client)) service->disposeClient(inner(client));
}

}  // namespace kadenzo
