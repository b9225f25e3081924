#include "platform/linux/PulseRecorder.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kadenzo::platform {

namespace {

// How long connecting and setting up the stream may take before the start counts as failed.
constexpr pa_usec_t kSetupTimeoutUsec = 10 * PA_USEC_PER_SEC;

}  // namespace

struct PulseRecorder::Session {
  pa_mainloop* mainloop = nullptr;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> finished{false};
};

namespace {

// Everything one capture thread works with; lives on that thread's stack.
struct Recording {
  explicit Recording(const PulseRecorder::Options& o) : options(o) {}

  const PulseRecorder::Options& options;
  pa_mainloop_api* api = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_time_event* setupTimer = nullptr;
  bool connected = false;  // the context was ready once
  bool streaming = false;  // a stream was ready once
  std::string sourceName;  // what the stream records
  std::optional<std::string> defaultSink;  // the default output followed, once the server named it
  bool done = false;
  std::optional<std::pair<PulseRecorder::Failure, std::string>> failure;
  std::uint32_t channels = 0;
  double rateHz = 0;
  std::vector<float> block;
  std::size_t blockFrames = 0;
  const std::function<void(const PulseRecorder::Block&)>* onBlock = nullptr;

  void fail(PulseRecorder::Failure kind, std::string description) {
    if (done) return;
    done = true;
    failure.emplace(kind, std::move(description));
  }
  [[nodiscard]] std::string contextError() const { return pa_strerror(pa_context_errno(context)); }
  void lost() {
    fail(streaming   ? PulseRecorder::Failure::interrupted
         : connected ? PulseRecorder::Failure::startFailed
                     : PulseRecorder::Failure::unreachable,
         contextError());
  }
  // The connection to the server itself broke (or never came about).
  void serverLost() {
    fail(streaming ? PulseRecorder::Failure::interrupted : PulseRecorder::Failure::unreachable, contextError());
  }
};

void onSetupTimeout(pa_mainloop_api* /*api*/, pa_time_event* /*e*/, const struct timeval* /*tv*/, void* userdata) {
  auto& r = *static_cast<Recording*>(userdata);
  // A fired timer stays allocated until time_free at the end of the run.
  if (!r.streaming) r.fail(PulseRecorder::Failure::startFailed, pa_strerror(PA_ERR_TIMEOUT));
}

void onRead(pa_stream* stream, std::size_t /*nbytes*/, void* userdata) {
  auto& r = *static_cast<Recording*>(userdata);
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      r.lost();
      return;
    }
    if (bytes == 0) return;
    if (data != nullptr) {
      const auto* samples = static_cast<const float*>(data);
      const std::size_t frames = bytes / (sizeof(float) * r.channels);
      for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = samples + f * r.channels;
        std::copy(frame, frame + r.channels, r.block.begin() + static_cast<std::ptrdiff_t>(r.blockFrames * r.channels));
        if (++r.blockFrames == r.options.framesPerBlock) {
          if (*r.onBlock) (*r.onBlock)(PulseRecorder::Block{r.block.data(), r.blockFrames, r.channels, r.rateHz});
          r.blockFrames = 0;
        }
      }
    }
    pa_stream_drop(stream);  // also skips a hole (no data)
  }
}

void onStreamState(pa_stream* stream, void* userdata) {
  auto& r = *static_cast<Recording*>(userdata);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      r.streaming = true;
      if (r.setupTimer != nullptr) {
        r.api->time_free(r.setupTimer);
        r.setupTimer = nullptr;
      }
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      // A stream that ends with its server's connection is the server's loss.
      if (pa_context_get_state(r.context) == PA_CONTEXT_READY) {
        r.lost();
      } else {
        r.serverLost();
      }
      break;
    default:
      break;
  }
}

void dropStream(Recording& r) {
  if (r.stream == nullptr) return;
  pa_stream_set_state_callback(r.stream, nullptr, nullptr);
  pa_stream_set_read_callback(r.stream, nullptr, nullptr);
  pa_stream_disconnect(r.stream);
  pa_stream_unref(r.stream);
  r.stream = nullptr;
}

void createStream(Recording& r, const pa_source_info& info) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  pa_channel_map map{};
  const pa_channel_map* mapPointer = nullptr;
  if (r.options.fixedRateHz > 0) {
    spec.rate = r.options.fixedRateHz;
    spec.channels = r.options.fixedChannels;
  } else {
    spec.rate = info.sample_spec.rate;
    spec.channels = info.sample_spec.channels;
    map = info.channel_map;
    if (pa_channel_map_valid(&map) != 0 && map.channels == spec.channels) mapPointer = &map;
  }
  if (spec.rate == 0 || spec.channels == 0 || pa_sample_spec_valid(&spec) == 0) {
    r.fail(PulseRecorder::Failure::noSource, "invalid sample format");
    return;
  }
  r.channels = spec.channels;
  r.rateHz = spec.rate;
  r.block.assign(r.options.framesPerBlock * r.channels, 0.0f);

  r.sourceName = info.name;
  r.stream = pa_stream_new(r.context, r.options.streamName.c_str(), &spec, mapPointer);
  if (r.stream == nullptr) {
    r.fail(PulseRecorder::Failure::startFailed, r.contextError());
    return;
  }
  pa_stream_set_state_callback(r.stream, onStreamState, &r);
  pa_stream_set_read_callback(r.stream, onRead, &r);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(r.options.framesPerBlock * pa_frame_size(&spec));
  if (pa_stream_connect_record(r.stream, info.name, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
    r.fail(PulseRecorder::Failure::startFailed, r.contextError());
  }
}

void onSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* userdata) {
  auto& r = *static_cast<Recording*>(userdata);
  if (r.done || r.stream != nullptr) return;
  if (eol < 0) {
    // Only the server's "no such entity" means the source is missing; any other answer is a
    // failure of its own, with its own reason.
    const int error = pa_context_errno(r.context);
    r.fail(error == PA_ERR_NOENTITY ? PulseRecorder::Failure::noSource : PulseRecorder::Failure::startFailed,
           pa_strerror(error));
    return;
  }
  if (info != nullptr) {
    createStream(r, *info);
    return;
  }
  // End of the list without an entry.
  r.fail(PulseRecorder::Failure::noSource, pa_strerror(PA_ERR_NOENTITY));
}

// The answer to the look-up of the device after the default output changed.
void onFollowedSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* userdata) {
  auto& r = *static_cast<Recording*>(userdata);
  // The end of the answer, or no monitor for the new output (no default output at all, say): the
  // stream stays where it is; the next change of the default output tries again.
  if (r.done || eol != 0 || info == nullptr) return;
  if (r.stream != nullptr && r.sourceName == info->name) return;
  dropStream(r);
  r.blockFrames = 0;
  createStream(r, *info);
}

void onServerInfo(pa_context* context, const pa_server_info* info, void* userdata) {
  auto& r = *static_cast<Recording*>(userdata);
  if (r.done || info == nullptr) return;
  std::string sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
  // The first answer comes before the first look-up of the device, which finds this output.
  const bool changed = r.defaultSink.has_value() && *r.defaultSink != sink;
  r.defaultSink = std::move(sink);
  if (!changed) return;
  if (pa_operation* op =
          pa_context_get_source_info_by_name(context, r.options.device.c_str(), onFollowedSourceInfo, &r)) {
    pa_operation_unref(op);
  } else {
    r.lost();
  }
}

// The server's own settings changed (its default output or input, among others).
void onServerEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t /*index*/, void* userdata) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
  if (pa_operation* op = pa_context_get_server_info(context, onServerInfo, userdata)) {
    pa_operation_unref(op);
  } else {
    static_cast<Recording*>(userdata)->lost();
  }
}

// Asks to hear of changes of the server's settings, then for the default output now. Both go out
// before the first look-up of the device, so the server answers them first, and a change after
// that answer is announced. False when the requests cannot be sent.
bool followDefaultOutput(pa_context* context, Recording& r) {
  pa_context_set_subscribe_callback(context, onServerEvent, &r);
  pa_operation* subscribe = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
  if (subscribe == nullptr) return false;
  pa_operation_unref(subscribe);
  pa_operation* serverInfo = pa_context_get_server_info(context, onServerInfo, &r);
  if (serverInfo == nullptr) return false;
  pa_operation_unref(serverInfo);
  return true;
}

void onContextState(pa_context* context, void* userdata) {
  auto& r = *static_cast<Recording*>(userdata);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      r.connected = true;
      if (r.options.followDefaultOutput && !followDefaultOutput(context, r)) {
        r.lost();
        break;
      }
      if (pa_operation* op = pa_context_get_source_info_by_name(context, r.options.device.c_str(), onSourceInfo, &r)) {
        pa_operation_unref(op);
      } else {
        r.lost();
      }
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      r.serverLost();
      break;
    default:
      break;
  }
}

}  // namespace

PulseRecorder::PulseRecorder(Options options) : options_(std::move(options)) {}

PulseRecorder::~PulseRecorder() { stop(); }

void PulseRecorder::start() {
  if (session_) {
    if (!session_->finished.load()) return;  // still capturing
    stop();                                  // a failed run: clean it up and start anew
  }
  session_ = std::make_unique<Session>();
  session_->mainloop = pa_mainloop_new();
  if (session_->mainloop == nullptr) {
    session_.reset();
    if (onFailure) onFailure(Failure::startFailed, pa_strerror(PA_ERR_INTERNAL));
    return;
  }
  thread_ = std::thread([this, session = session_.get()] { run(*session); });
  pthread_setname_np(thread_.native_handle(), "kadenzo.capture");
}

void PulseRecorder::stop() {
  if (!session_) return;
  session_->stopRequested.store(true);
  pa_mainloop_wakeup(session_->mainloop);
  if (thread_.joinable()) thread_.join();
  pa_mainloop_free(session_->mainloop);
  session_.reset();
}

void PulseRecorder::run(Session& session) {
  Recording r(options_);
  r.onBlock = &onBlock;
  r.api = pa_mainloop_get_api(session.mainloop);
  r.context = pa_context_new(r.api, "Kadenzo");
  if (r.context == nullptr) {
    r.fail(Failure::startFailed, pa_strerror(PA_ERR_INTERNAL));
  } else {
    pa_context_set_state_callback(r.context, onContextState, &r);
    if (pa_context_connect(r.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      r.serverLost();
    } else {
      r.setupTimer = pa_context_rttime_new(r.context, pa_rtclock_now() + kSetupTimeoutUsec, onSetupTimeout, &r);
    }
  }
  while (!r.done && !session.stopRequested.load()) {
    if (pa_mainloop_iterate(session.mainloop, 1, nullptr) < 0) {
      if (!session.stopRequested.load()) r.fail(Failure::interrupted, pa_strerror(PA_ERR_INTERNAL));
      break;
    }
  }
  if (r.setupTimer != nullptr) r.api->time_free(r.setupTimer);
  dropStream(r);
  if (r.context != nullptr) {
    pa_context_set_state_callback(r.context, nullptr, nullptr);
    pa_context_set_subscribe_callback(r.context, nullptr, nullptr);
    pa_context_disconnect(r.context);
    pa_context_unref(r.context);
  }
  // A stop on purpose is no failure, and nothing is reported once stop() has been called.
  if (r.failure && !session.stopRequested.load()) {
    if (onFailure) onFailure(r.failure->first, r.failure->second);
  }
  session.finished.store(true);
}

}  // namespace kadenzo::platform
