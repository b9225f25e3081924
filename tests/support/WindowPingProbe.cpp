/*
 * Times an X11 window's answers to pings from a thread with its own X connection. start()
 * connects, selects the root window's events and only then launches run(), which sends one ping at
 * a time and records a Trip for each. The trips stay local to that thread until its loop ends and
 * are then published under the mutex. stop() raises the flag, joins the thread and copies the
 * result, so nothing can be read while the probe runs.
 */
#include "support/WindowPingProbe.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kadenzo::testing {

struct WindowPingProbe::X {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t protocols = 0;
  xcb_atom_t ping = 0;

  ~X() {
    // xcb_connect() returns a connection object even when it fails, and that too has to be
    // released.
    if (c) xcb_disconnect(c);
  }

  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  }
};

std::unique_ptr<WindowPingProbe> WindowPingProbe::start(const std::string& display, std::uint32_t window,
                                                        std::string* error) {
  std::unique_ptr<WindowPingProbe> probe(new WindowPingProbe);
  probe->x_ = std::make_unique<X>();
  X& x = *probe->x_;
  x.c = xcb_connect(display.c_str(), nullptr);
  if (!x.c || xcb_connection_has_error(x.c)) {
    if (error) *error = "cannot connect to display " + display;
    return nullptr;
  }
  x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
  x.protocols = x.atom("WM_PROTOCOLS");
  x.ping = x.atom("_NET_WM_PING");
  // Answers to pings are sent to the root window, to the clients that listen there for structure
  // (Qt) or substructure (the protocol's text) changes.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x.c);
  probe->window_ = window;
  // The thread keeps a raw pointer: the probe's heap address stays the same when the unique_ptr
  // moves, and the destructor joins before the probe goes.
  probe->thread_ = std::thread([p = probe.get()] { p->run(); });
  return probe;
}

WindowPingProbe::~WindowPingProbe() { stop(); }

void WindowPingProbe::run() {
  std::vector<Trip> trips;
  std::uint32_t sequence = 0;
  const int fd = xcb_get_file_descriptor(x_->c);

  while (!stopping_.load()) {
    ++sequence;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window_;
    event.type = x_->protocols;
    event.data.data32[0] = x_->ping;
    event.data.data32[1] = sequence;  // stands for the time stamp; echoed back
    event.data.data32[2] = window_;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(x_->c, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(x_->c);
    const auto sent = Clock::now();

    bool answered = false;
    while (!answered && !stopping_.load()) {
      // Empties xcb's own queue before sleeping: events it has already read no longer make the
      // descriptor readable.
      while (xcb_generic_event_t* e = xcb_poll_for_event(x_->c)) {
        // The top bit marks events sent by a client, as answers are: 161 & 0x7F gives 33,
        // XCB_CLIENT_MESSAGE.
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
          const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
          if (m->type == x_->protocols && m->data.data32[0] == x_->ping && m->data.data32[1] == sequence) answered = true;
        }
        std::free(e);
      }
      if (answered || xcb_connection_has_error(x_->c)) break;
      // The 2 ms limit also bounds how long a stop request goes unnoticed.
      pollfd waiting{fd, POLLIN, 0};
      ::poll(&waiting, 1, 2);
    }
    // A ping cut short by a lost connection is recorded as well, as unanswered.
    trips.push_back(Trip{sent, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent), answered});
    if (xcb_connection_has_error(x_->c)) break;
  }

  std::lock_guard lock(mutex_);
  result_.trips = std::move(trips);
}

int WindowPingProbe::Result::answered() const {
  return static_cast<int>(std::count_if(trips.begin(), trips.end(), [](const Trip& t) { return t.answered; }));
}

std::chrono::microseconds WindowPingProbe::Result::longest(Clock::time_point from, Clock::time_point to) const {
  std::chrono::microseconds out{0};
  for (const auto& t : trips) {
    // Selects by sending time: a ping sent before `from` is left out even if its answer came
    // later. Unanswered pings count, and an empty selection gives 0.
    if (t.sent >= from && t.sent <= to) out = std::max(out, t.roundTrip);
  }
  return out;
}

std::chrono::microseconds WindowPingProbe::Result::median() const {
  std::vector<std::chrono::microseconds> answeredTrips;
  for (const auto& t : trips) {
    if (t.answered) answeredTrips.push_back(t.roundTrip);
  }
  if (answeredTrips.empty()) return std::chrono::microseconds{0};
  // Puts just the middle element in place without a full sort. For an even count it is the upper
  // one: 10, 20, 30, 40 gives index 2, so 30.
  std::nth_element(answeredTrips.begin(), answeredTrips.begin() + static_cast<std::ptrdiff_t>(answeredTrips.size() / 2),
                   answeredTrips.end());
  return answeredTrips[answeredTrips.size() / 2];
}

WindowPingProbe::Result WindowPingProbe::stop() {
  // A plain bool is enough because the probe's thread never touches it; later calls skip the join
  // and return the same trips.
  if (!stopped_) {
    stopped_ = true;
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::lock_guard lock(mutex_);
  return result_;
}

}  // namespace kadenzo::testing
