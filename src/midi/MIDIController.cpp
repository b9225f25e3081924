/*
 * Keeps one client, output port and virtual source on a backend and injects control changes on
 * that source. start makes the three objects, client first because the others are made on it, and
 * stop releases them in reverse. isReady_ and sourceLost_ together decide whether send may inject,
 * while backlog_ only limits how often a stall is reported. The backend's reports change these
 * flags after checking that they concern the current source, and the owner learns of changes
 * through report and event.
 */
#include "midi/MIDIController.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kadenzo {

namespace {

constexpr std::uint8_t kControlChange = 0xB0;
constexpr int kAllNotesOff = 123;
constexpr int kAllChannels = 16;

// Clamping before the narrowing keeps the top bit clear, so the byte cannot be read as a status
// byte: 300 becomes 127 instead of wrapping to 44.
std::uint8_t dataByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 127)); }

}  // namespace

MIDIController::MIDIController(std::unique_ptr<MidiBackend> backend) : backend_(std::move(backend)) {
  // The backend is owned here: its reports never outlive the controller.
  backend_->onSourceLost = [this](MidiBackend::Ref source, const std::string& reason) { sourceLost(source, reason); };
  backend_->onSourceRestored = [this](MidiBackend::Ref source) { sourceRestored(source); };
  backend_->onListenerConnected = [this](MidiBackend::Ref source) { listenerConnected(source); };
  backend_->onSourceFailed = [this](MidiBackend::Ref source, const MidiStatus& status) { sourceFailed(source, status); };
  backend_->onBacklogCleared = [this](MidiBackend::Ref source) { backlogCleared(source); };
}

MIDIController::~MIDIController() = default;

void MIDIController::start(const std::string& sourceName) {
  if (isReady_) return;
  // Why the service cannot make the objects yet, when the backend waits for it.
  std::optional<MidiStatus> waitingFor;
  // The service answers later.
  bool pending = false;
  // Tells whether start can go on: the object exists, or the backend has given a reference under
  // which it will be made later. A waiting result without a reference counts as a failure. Only
  // the first waiting reason is kept for the report.
  const auto made = [&waitingFor, &pending](const MidiBackend::Created& created) {
    if (created.status.ok()) {
      pending = pending || created.pending;
      return true;
    }
    if (!created.waiting || created.ref == 0) return false;
    if (!waitingFor) waitingFor = created.status;
    return true;
  };

  auto client = backend_->createClient(kClientName);
  if (!made(client)) {
    fail(failureText(client.status));
    return;
  }
  client_ = client.ref;

  auto port = backend_->createOutputPort(client_, kOutputPortName);
  if (!made(port)) {
    // A failed step releases what the earlier steps made. isReady_ is still false, so start can be
    // called again.
    backend_->disposeClient(client_);
    client_ = 0;
    fail(failureText(port.status));
    return;
  }
  outputPort_ = port.ref;

  auto source = backend_->createVirtualSource(client_, sourceName);
  if (!made(source)) {
    backend_->disposePort(outputPort_);
    outputPort_ = 0;
    backend_->disposeClient(client_);
    client_ = 0;
    fail(failureText(source.status));
    return;
  }
  virtualSource_ = source.ref;

  isReady_ = true;
  sourceName_ = sourceName;
  backlog_ = false;
  if (waitingFor || pending) {
    // A source still to come is treated like a lost one: sends are dropped, and sourceRestored
    // completes the start.
    sourceLost_ = true;
    madeOnce_ = false;
    if (waitingFor) fail(failureText(*waitingFor));
    return;
  }
  // Cleared before the report, so that a callback which sends at once finds the controller ready.
  sourceLost_ = false;
  madeOnce_ = true;
  report(State::connected());
  event("虚拟 MIDI 源已创建：" + sourceName);
}

void MIDIController::stop() {
  if (!isReady_) return;
  // Must come before the disposal, while there is still a source to inject on; 0 addresses all 16
  // channels.
  if (!sourceLost_) sendAllNotesOff(0);
  disposeAll();
  isReady_ = false;
  sourceLost_ = false;
  backlog_ = false;
  report(State::idle());
}

void MIDIController::disposeAll() {
  if (virtualSource_ != 0) {
    backend_->disposeSource(virtualSource_);
    virtualSource_ = 0;
  }
  if (outputPort_ != 0) {
    backend_->disposePort(outputPort_);
    outputPort_ = 0;
  }
  if (client_ != 0) {
    backend_->disposeClient(client_);
    client_ = 0;
  }
}

bool MIDIController::send(std::span<const std::uint8_t> bytes) {
  if (!isReady()) {
    event("⚠️ MIDI 未就绪，事件被丢弃");
    return false;
  }
  if (bytes.empty()) return true;
  const auto packet = bytes.first(std::min(bytes.size(), kMaxPacketBytes));
  const MidiStatus status = backend_->inject(virtualSource_, packet);
  if (status.ok()) return true;
  // The controller stays ready during a stall, so later messages still reach the backend, which
  // may hold them too; each returns false.
  if (status.held) {
    // One report for the whole stall: everything sent meanwhile is held back the same way.
    if (backlog_) return false;
    backlog_ = true;
    event("⚠️ " + failureText(status));
    report(State::failed("发送受阻 (" + std::to_string(status.code) + ")"));
    return false;
  }
  event("⚠️ " + failureText(status));
  report(State::failed("发送失败 (" + std::to_string(status.code) + ")"));
  return false;
}

bool MIDIController::sendCC(int number, int value, int channel) {
  const Channels designated = channels(channel);
  bool all = true;
  for (int c = designated.first; c < designated.first + designated.count; ++c) {
    // The channel is added to the status byte: channel 10 is 0-based 9 and gives 0xB9, while a
    // broadcast runs from 0xB0 to 0xBF.
    const std::array<std::uint8_t, 3> message = {static_cast<std::uint8_t>(kControlChange + c), dataByte(number),
                                                 dataByte(value)};
    // send stands before `&&` so that a failure on one channel does not skip the remaining ones.
    all = send(message) && all;
  }
  return all;
}

void MIDIController::sendAllNotesOff(int channel) { sendCC(kAllNotesOff, 0, channel); }

void MIDIController::fail(std::string message) {
  // The event text is built before `message` is moved into the state.
  const std::string text = "⚠️ " + message;
  report(State::failed(std::move(message)));
  event(text);
}

void MIDIController::sourceLost(MidiBackend::Ref source, const std::string& reason) {
  if (!isReady_ || sourceLost_ || source != virtualSource_) return;
  sourceLost_ = true;
  // What the service held back went with it; the restore sends the current state.
  backlog_ = false;
  fail("虚拟 MIDI 源已断开（" + reason + "），正在自动重连");
}

void MIDIController::sourceFailed(MidiBackend::Ref source, const MidiStatus& status) {
  // Applies only while the source is absent; a failed send on a running source is handled in send.
  if (!isReady_ || !sourceLost_ || source != virtualSource_) return;
  // Without `refused` the objects and flags are kept, so a later sourceRestored can still bring
  // the controller to connected.
  if (status.refused) {
    // For good: the start ends here, as a start refused at once does.
    disposeAll();
    isReady_ = false;
    sourceLost_ = false;
  }
  fail(failureText(status));
}

void MIDIController::backlogCleared(MidiBackend::Ref source) {
  if (!backlog_ || !isReady() || source != virtualSource_) return;
  backlog_ = false;
  report(State::connected());
  event("MIDI 输出已恢复：受阻期间各控制器的最新值已补发");
  if (onRestored) onRestored();
}

void MIDIController::sourceRestored(MidiBackend::Ref source) {
  if (!isReady_ || !sourceLost_ || source != virtualSource_) return;
  // Cleared before the callbacks below, since send drops everything while the source counts as
  // lost.
  sourceLost_ = false;
  report(State::connected());
  event((madeOnce_ ? "虚拟 MIDI 源已恢复：" : "虚拟 MIDI 源已创建：") + sourceName_);
  // Set after the event text has used it: the first arrival is announced as created, later ones as
  // restored.
  madeOnce_ = true;
  if (onRestored) onRestored();
}

void MIDIController::listenerConnected(MidiBackend::Ref source) {
  if (!isReady() || source != virtualSource_) return;
  if (onListenerConnected) onListenerConnected();
}

void MIDIController::report(State state) {
  // Stored before the callback, so state() already agrees with what the callback is told.
  state_ = std::move(state);
  if (onStateChange) onStateChange(state_);
}

void MIDIController::event(const std::string& text) {
  if (onEvent) onEvent(text);
}

MIDIController::Channels MIDIController::channels(int channel) {
  if (channel == 0) return {0, kAllChannels};
  // clamp(channel - 1, 0, 15) without overflowing at the lower end of int.
  if (channel < 1) return {0, 1};
  // Channel 10 gives 9, and 40 is held at 15.
  return {std::min(channel - 1, kAllChannels - 1), 1};
}

std::string MIDIController::failureText(const MidiStatus& status) {
  std::string text = std::string(status.call) + " 失败: " + std::to_string(status.code);
  if (!status.advice.empty()) text += "；" + status.advice;
  return text;
}

}  // namespace kadenzo
