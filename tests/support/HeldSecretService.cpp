/*
 * Acts as a Secret Service that delays what it does not answer at once. The handler runs inside
 * sd_bus_process on the serving thread and puts such a call in a queue with a due time. Between
 * messages, serve() refuses the calls that are due. The queue needs no lock, since one thread
 * fills and empties it; the test sees only the atomic counts.
 */
#include "support/HeldSecretService.h"

#include <systemd/sd-bus.h>

#include <deque>
#include <string_view>
#include <utility>

#include "support/BusPeer.h"

namespace kadenzo::testing {

namespace {

struct Held {
  // Holds a reference of its own, dropped after the answer or when serving ends.
  sd_bus_message* call;
  std::chrono::steady_clock::time_point due;
};

// Calls being held, oldest first; touched only by the serving thread.
thread_local std::deque<Held> waiting;

}  // namespace

struct HeldSecretServiceHandler {
  static int handle(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* service = static_cast<HeldSecretService*>(userdata);
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
    // D-Bus lets a method call leave out its interface, so a null must not reach the string_view.
    const std::string_view interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    const std::string_view member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    if (interface == "org.freedesktop.DBus.Properties" && member == "GetAll") {
      return sd_bus_reply_method_return(m, "a{sv}", 0);
    }
    if (member == "OpenSession") {
      const char* algorithm = nullptr;
      if (sd_bus_message_read(m, "s", &algorithm) < 0 || std::string_view(algorithm ? algorithm : "") != "plain") {
        return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.NotSupported", "only plain");
      }
      return sd_bus_reply_method_return(m, "vo", "s", "", "/org/freedesktop/secrets/session/s1");
    }
    // Two empty lists of object paths: unlocked and locked items.
    if (member == "SearchItems") return sd_bus_reply_method_return(m, "aoao", 0, 0);
    // sd-bus drops its reference once the handler returns, so the extra one keeps the call alive
    // for its later reply.
    waiting.push_back({sd_bus_message_ref(m), std::chrono::steady_clock::now() + service->hold_});
    ++service->held_;
    ++service->holding_;
    // Marks the call as handled, so sd-bus sends no error in the meantime.
    return 1;
  }
};

std::unique_ptr<HeldSecretService> HeldSecretService::start(const std::string& busAddress,
                                                            std::chrono::milliseconds hold, std::string* error) {
  std::unique_ptr<HeldSecretService> service(new HeldSecretService());
  service->hold_ = hold;
  service->bus_ = connectBusPeer(busAddress, "/", true, &HeldSecretServiceHandler::handle, service.get(),
                               "org.freedesktop.secrets", error);
  if (!service->bus_) return nullptr;
  service->thread_ = std::thread([s = service.get()] { s->serve(); });
  return service;
}

void HeldSecretService::serve() {
  while (!stopping_.load()) {
    const auto now = std::chrono::steady_clock::now();
    // Looking at the front is enough, as every call waits equally long: with 300 ms, calls taken
    // at 0 and 100 ms fall due at 300 and 400.
    while (!waiting.empty() && waiting.front().due <= now) {
      sd_bus_reply_method_errorf(waiting.front().call, "org.freedesktop.DBus.Error.Failed", "held and refused");
      sd_bus_message_unref(waiting.front().call);
      waiting.pop_front();
      --holding_;
    }
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;  // the bus went away
    if (r > 0) continue;
    sd_bus_wait(bus_, 20'000);
  }
  // Calls still held get no reply. They are released here because the queue is thread-local and
  // out of the destructor's reach.
  for (const Held& held : waiting) sd_bus_message_unref(held.call);
  waiting.clear();
}

HeldSecretService::~HeldSecretService() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
  if (bus_) sd_bus_flush_close_unref(bus_);
}

}  // namespace kadenzo::testing
