#pragma once

#include <systemd/sd-bus.h>

#include <string>

namespace kadenzo::testing {

// A connection of a stand-in service to a private session bus: connected to
// `busAddress`, serving the object at `path` through `handler` (with `subtree`,
// every object below it too, as a fallback handler), and owning the well-known
// `name`. Null when a step fails; `error` then names the step and the reason.
// The caller owns the connection (sd_bus_flush_close_unref) and serves it on a
// thread of its own.
sd_bus* connectBusPeer(const std::string& busAddress, const char* path, bool subtree, sd_bus_message_handler_t handler,
                       void* userdata, const std::string& name, std::string* error);

}  // namespace kadenzo::testing
