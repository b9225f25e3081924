/*
 * Opens an sd-bus connection step by step, with one shared failure path that reports the step and
 * closes what was opened.
 */
#include "support/BusPeer.h"

#include <cstring>
#include <string_view>

namespace kadenzo::testing {

sd_bus* connectBusPeer(const std::string& busAddress, const char* path, bool subtree, sd_bus_message_handler_t handler,
                       void* userdata, const std::string& name, std::string* error) {
  sd_bus* bus = nullptr;
  // sd-bus returns negative errno values, hence -r; bus is still null when sd_bus_new itself
  // fails, so nothing is closed then.
  const auto fail = [&](std::string_view what, int r) -> sd_bus* {
    if (error) *error = std::string(what) + ": " + std::strerror(-r);
    if (bus) sd_bus_flush_close_unref(bus);
    return nullptr;
  };
  int r = sd_bus_new(&bus);
  if (r < 0) return fail("sd_bus_new", r);
  if ((r = sd_bus_set_address(bus, busAddress.c_str())) < 0) return fail("address", r);
  if ((r = sd_bus_set_bus_client(bus, 1)) < 0) return fail("bus client", r);
  if ((r = sd_bus_start(bus)) < 0) return fail("connect", r);
  r = subtree ? sd_bus_add_fallback(bus, nullptr, path, handler, userdata)
              : sd_bus_add_object(bus, nullptr, path, handler, userdata);
  if (r < 0) return fail("object", r);
  // The name comes last, so a client that sees it owned finds the object already served.
  if ((r = sd_bus_request_name(bus, name.c_str(), 0)) < 0) return fail("name " + name, r);
  return bus;
}

}  // namespace kadenzo::testing
