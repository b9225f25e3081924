/*
 * Answers the Secret Service calls of a test's clients over sd-bus from items held in memory.
 * start() connects and then launches one thread, which completes due prompts and lets sd-bus pass
 * messages on to handle(), which replies itself or through the method for that call. The items and
 * the lock flag are shared with the test's threads under mutex_, flags and counters are atomics,
 * and the prompts belong to the serving thread. Opening a locked collection takes a sequence:
 * Unlock hands out a prompt path, Prompt starts its delay, and the Completed signal reports the
 * outcome.
 */
#include "support/SecretServiceStandIn.h"

#include <systemd/sd-bus.h>

#include <string_view>
#include <utility>

#include "support/BusPeer.h"

namespace kadenzo::testing {

namespace {

constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
// OpenSession gives this same path to whoever asks; sessions are not tracked, and a session sent
// back by a client is not compared with it.
constexpr const char* kSession = "/org/freedesktop/secrets/session/plain";
constexpr const char* kItemPrefix = "/org/freedesktop/secrets/collection/login/";
constexpr const char* kPromptPrefix = "/org/freedesktop/secrets/prompt/p";
constexpr const char* kAttributesProperty = "org.freedesktop.Secret.Item.Attributes";
constexpr const char* kIsLocked = "org.freedesktop.Secret.Error.IsLocked";
constexpr const char* kNoSuchObject = "org.freedesktop.Secret.Error.NoSuchObject";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// sd-bus returns null for a header field the message lacks, such as the optional interface of a
// method call; a string_view must not be built from null, so it becomes an empty text that equals
// none of the names.
std::string_view text(const char* s) { return s != nullptr ? s : ""; }

// Reads an array of object paths; false when the message holds none there.
bool readPaths(sd_bus_message* m, std::vector<std::string>& paths) {
  if (sd_bus_message_enter_container(m, 'a', "o") < 0) return false;
  const char* path = nullptr;
  int r = 0;
  while ((r = sd_bus_message_read(m, "o", &path)) > 0) paths.emplace_back(path);
  // A read returns 0 at the end of the array and a negative value for a malformed message, so only
  // 0 means that the whole list was taken.
  return r == 0 && sd_bus_message_exit_container(m) >= 0;
}

// Works like readPaths() on a dictionary of strings; when a key occurs twice, the later value
// stays.
bool readAttributes(sd_bus_message* m, std::map<std::string, std::string>& attributes) {
  if (sd_bus_message_enter_container(m, 'a', "{ss}") < 0) return false;
  const char* key = nullptr;
  const char* value = nullptr;
  int r = 0;
  while ((r = sd_bus_message_read(m, "{ss}", &key, &value)) > 0) attributes[key] = value;
  return r == 0 && sd_bus_message_exit_container(m) >= 0;
}

// `r` carries the first failure past the remaining steps. An empty list still writes an empty
// array, which the callers need because the reply's arguments are told apart by position.
int appendPaths(sd_bus_message* reply, const std::vector<std::string>& paths) {
  int r = sd_bus_message_open_container(reply, 'a', "o");
  for (const auto& path : paths) {
    if (r >= 0) r = sd_bus_message_append(reply, "o", path.c_str());
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

// Takes over the caller's reference to `reply` and releases it whether or not sending worked. The
// null bus means the one the message was made for; the result 1 tells sd-bus that the call has
// been handled.
int sendReply(sd_bus_message* reply) {
  const int r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}

// A subset test: further attributes of the item do not matter, and an empty `wanted` matches any
// item. With {a=1, b=2}, asking for {a=1} matches and {a=1, c=3} does not.
bool matches(const std::map<std::string, std::string>& attributes, const std::map<std::string, std::string>& wanted) {
  for (const auto& [key, value] : wanted) {
    const auto it = attributes.find(key);
    if (it == attributes.end() || it->second != value) return false;
  }
  return true;
}

}  // namespace

// Turns the plain function pointer sd-bus calls into a member call; as a friend of the class it
// may reach the private handle(). The error argument stays unused because handle() sends its error
// replies itself.
struct SecretServiceStandInHandler {
  static int handle(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    return static_cast<SecretServiceStandIn*>(userdata)->handle(m);
  }
};

std::unique_ptr<SecretServiceStandIn> SecretServiceStandIn::start(const std::string& busAddress,
                                                                  std::chrono::milliseconds promptDelay,
                                                                  std::string* error) {
  std::unique_ptr<SecretServiceStandIn> service(new SecretServiceStandIn());
  // Set before the thread exists, as is bus_, so the serving thread can read both without a lock.
  service->promptDelay_ = promptDelay;
  service->bus_ = connectBusPeer(busAddress, "/", true, &SecretServiceStandInHandler::handle, service.get(),
                               "org.freedesktop.secrets", error);
  // Destroying the half-built service here is harmless: leaveBus() skips a thread that was not
  // started and a null bus.
  if (!service->bus_) return nullptr;
  // The thread and the bus callback hold the raw address, which stays put while the unique_ptr
  // moves to the caller; the destructor joins the thread before the object goes.
  service->thread_ = std::thread([s = service.get()] { s->serve(); });
  return service;
}

SecretServiceStandIn::~SecretServiceStandIn() { leaveBus(); }

// May be called by a test and again by the destructor: the second time there is no thread to join
// and bus_ is null.
void SecretServiceStandIn::leaveBus() {
  {
    // Under the mutex, so that the flag cannot change between the frozen thread's look at it and
    // its going to sleep; otherwise the notification could be missed and join() would wait for
    // ever.
    std::lock_guard guard(mutex_);
    stopping_.store(true);
  }
  stopped_.notify_all();
  // The serving thread uses bus_ without a lock, so it has to end before the connection is closed.
  if (thread_.joinable()) thread_.join();
  if (bus_) sd_bus_flush_close_unref(bus_);
  bus_ = nullptr;
}

void SecretServiceStandIn::lock() {
  std::lock_guard guard(mutex_);
  locked_ = true;
}

std::optional<std::string> SecretServiceStandIn::secretWhere(const std::string& name, const std::string& value) const {
  std::lock_guard guard(mutex_);
  // The map is ordered by path as text, so with several matches the first in that order wins: item
  // 10 comes before item 2.
  for (const auto& [path, item] : items_) {
    if (matches(item.attributes, {{name, value}})) return item.secret;
  }
  return std::nullopt;
}

void SecretServiceStandIn::serve() {
  while (!stopping_.load()) {
    if (frozen_.load()) {
      // What arrives from now on stays in the connection, unread.
      std::unique_lock guard(mutex_);
      // Sleeps without touching the bus, so the connection and its name stay until leaveBus() sets
      // stopping_.
      stopped_.wait(guard, [this] { return stopping_.load(); });
      break;
    }
    completeDuePrompts();
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;  // the bus went away
    // Something was processed and more may be queued, so the loop goes round without waiting.
    if (r > 0) continue;
    // The timeout is in microseconds: an idle loop wakes after 20 ms at the latest, which bounds
    // how late it sees a changed flag or a prompt that has become due.
    sd_bus_wait(bus_, 20'000);
  }
}

void SecretServiceStandIn::completeDuePrompts() {
  const auto now = std::chrono::steady_clock::now();
  // Taking the request and clearing it are one step, so it applies to this pass alone; a prompt
  // shown later waits for its own delay.
  const bool answerNow = answerPrompts_.exchange(false);
  for (auto it = prompts_.begin(); it != prompts_.end();) {
    // A prompt not yet shown has no due time and stays, even when answers are asked for. With a
    // delay of 200 ms, a shown prompt is passed over at 150 ms unless answerNow is set, and
    // completed from 200 ms on.
    if (!it->second.due || (*it->second.due > now && !answerNow)) {
      ++it;
      continue;
    }
    const bool cancelled = cancelPrompts_.load();
    // Unlocked before the signal goes out, so a client that reacts to Completed by asking for
    // secrets finds the collection open.
    if (!cancelled) {
      std::lock_guard guard(mutex_);
      locked_ = false;
    }
    complete(it->first, it->second, cancelled);
    it = prompts_.erase(it);
  }
}

// Sends Completed with the dismissed flag and a variant holding the unlocked paths, which is an
// empty array after a dismissal. The caller removes the prompt afterwards, as `path` and `prompt`
// refer into the map.
void SecretServiceStandIn::complete(const std::string& path, const Prompt& prompt, bool dismissed) {
  sd_bus_message* signal = nullptr;
  int r = sd_bus_message_new_signal(bus_, &signal, path.c_str(), kPromptInterface, "Completed");
  if (r >= 0) r = sd_bus_message_append(signal, "b", dismissed ? 1 : 0);
  if (r >= 0) r = sd_bus_message_open_container(signal, 'v', "ao");
  if (r >= 0) r = appendPaths(signal, dismissed ? std::vector<std::string>{} : prompt.objects);
  if (r >= 0) r = sd_bus_message_close_container(signal);
  if (r >= 0) sd_bus_send(bus_, signal, nullptr);
  sd_bus_message_unref(signal);
  // promptsOpen_ was raised when the due time was set, so a prompt dismissed before it was shown
  // must not lower it.
  if (prompt.due) --promptsOpen_;
}

int SecretServiceStandIn::handle(sd_bus_message* m) {
  // Signals and replies get no answer; 0 leaves them to sd-bus's further processing.
  if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
  const std::string_view interface = text(sd_bus_message_get_interface(m));
  const std::string_view member = text(sd_bus_message_get_member(m));
  const std::string path(text(sd_bus_message_get_path(m)));
  if (interface == "org.freedesktop.DBus.Properties") {
    // An empty dictionary: clients that load properties on connecting get a valid answer without
    // any values.
    if (member == "GetAll") return sd_bus_reply_method_return(m, "a{sv}", 0);
    return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
  }
  if (interface == kServiceInterface && member == "OpenSession") {
    const char* algorithm = nullptr;
    if (sd_bus_message_read(m, "s", &algorithm) < 0 || text(algorithm) != "plain") {
      return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.NotSupported", "only plain");
    }
    return sd_bus_reply_method_return(m, "vo", "s", "", kSession);
  }
  if (interface == kServiceInterface && member == "SearchItems") return searchItems(m);
  if (interface == kServiceInterface && member == "Unlock") return unlock(m);
  if (interface == kServiceInterface && member == "GetSecrets") return getSecrets(m);
  if (member == "CreateItem") return createItem(m);
  if (interface == kItemInterface && member == "Delete") {
    std::lock_guard guard(mutex_);
    if (locked_) return sd_bus_reply_method_errorf(m, kIsLocked, "the collection is locked");
    if (items_.erase(path) == 0) return sd_bus_reply_method_errorf(m, kNoSuchObject, "no such item");
    ++deletions_;
    // The path "/" stands for no prompt: the deletion is already done.
    return sd_bus_reply_method_return(m, "o", "/");
  }
  if (interface == kPromptInterface && (member == "Prompt" || member == "Dismiss")) {
    const auto it = prompts_.find(path);
    if (it == prompts_.end()) return sd_bus_reply_method_errorf(m, kNoSuchObject, "no such prompt");
    if (member == "Dismiss") {
      // The reply to Dismiss is queued ahead of the Completed signal, so the client sees its call
      // return first.
      const int r = sd_bus_reply_method_return(m, "");
      complete(it->first, it->second, true);
      prompts_.erase(it);
      ++promptsDismissed_;
      return r;
    }
    // Showing the same prompt again neither restarts its delay nor counts twice.
    if (!it->second.due) {
      it->second.due = std::chrono::steady_clock::now() + promptDelay_;
      ++promptsShown_;
      ++promptsOpen_;
    }
    return sd_bus_reply_method_return(m, "");
  }
  return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "%s.%s is not served here",
                                    std::string(interface).c_str(), std::string(member).c_str());
}

int SecretServiceStandIn::searchItems(sd_bus_message* m) {
  std::map<std::string, std::string> wanted;
  if (!readAttributes(m, wanted)) return sd_bus_reply_method_errorf(m, kInvalidArgs, "a{ss}");
  std::vector<std::string> found;
  bool locked = false;
  {
    // Paths and lock state are copied in one locked section, so they belong together, and the
    // mutex is free again while the reply is built.
    std::lock_guard guard(mutex_);
    locked = locked_;
    for (const auto& [path, item] : items_) {
      if (matches(item.attributes, wanted)) found.push_back(path);
    }
  }
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  // The reply holds the unlocked paths first and the locked ones second. One flag covers the whole
  // collection, so one of the two arrays is always empty.
  if (r >= 0) r = appendPaths(reply, locked ? std::vector<std::string>{} : found);
  if (r >= 0) r = appendPaths(reply, locked ? found : std::vector<std::string>{});
  if (r < 0) {
    sd_bus_message_unref(reply);
    return r;
  }
  return sendReply(reply);
}

int SecretServiceStandIn::unlock(sd_bus_message* m) {
  std::vector<std::string> objects;
  if (!readPaths(m, objects)) return sd_bus_reply_method_errorf(m, kInvalidArgs, "ao");
  bool locked = false;
  {
    std::lock_guard guard(mutex_);
    locked = locked_;
  }
  std::string prompt = "/";
  if (locked) {
    // While locked, each Unlock gets a prompt of its own, the first ending in "p1". It has no due
    // time until the client calls Prompt on that path.
    prompt = kPromptPrefix + std::to_string(nextPrompt_++);
    prompts_[prompt] = Prompt{objects, std::nullopt};
  }
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  // When nothing is locked, the requested paths come back as unlocked at once, without a look at
  // whether such items exist, and with "/" as the prompt.
  if (r >= 0) r = appendPaths(reply, locked ? std::vector<std::string>{} : objects);
  if (r >= 0) r = sd_bus_message_append(reply, "o", prompt.c_str());
  if (r < 0) {
    sd_bus_message_unref(reply);
    return r;
  }
  return sendReply(reply);
}

int SecretServiceStandIn::getSecrets(sd_bus_message* m) {
  std::vector<std::string> wanted;
  if (!readPaths(m, wanted)) return sd_bus_reply_method_errorf(m, kInvalidArgs, "ao");
  std::vector<std::pair<std::string, std::string>> secrets;
  {
    std::lock_guard guard(mutex_);
    if (locked_) return sd_bus_reply_method_errorf(m, kIsLocked, "the collection is locked");
    for (const auto& path : wanted) {
      // Unknown paths are left out of the answer instead of failing the call.
      if (const auto it = items_.find(path); it != items_.end()) secrets.emplace_back(path, it->second.secret);
    }
  }
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{o(oayays)}");
  for (const auto& [path, secret] : secrets) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "o(oayays)");
    if (r >= 0) r = sd_bus_message_append(reply, "o", path.c_str());
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "oayays");
    if (r >= 0) r = sd_bus_message_append(reply, "o", kSession);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', "", 0);
    // Passed with its length, so a secret may contain zero bytes.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', secret.data(), secret.size());
    if (r >= 0) r = sd_bus_message_append(reply, "s", "text/plain");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r < 0) {
    sd_bus_message_unref(reply);
    return r;
  }
  return sendReply(reply);
}

// Reads the arguments in wire order, properties, secret, replace flag, since a message can only be
// read forwards. Nothing is stored until the whole message has been read.
int SecretServiceStandIn::createItem(sd_bus_message* m) {
  const auto invalid = [m] { return sd_bus_reply_method_errorf(m, kInvalidArgs, "CreateItem"); };
  std::map<std::string, std::string> attributes;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return invalid();
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) return invalid();
    // Attributes are the one property kept; others, such as a label, are skipped, but must still
    // be consumed to reach the next entry.
    if (text(key) == kAttributesProperty) {
      if (sd_bus_message_enter_container(m, 'v', "a{ss}") < 0 || !readAttributes(m, attributes) ||
          sd_bus_message_exit_container(m) < 0) {
        return invalid();
      }
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return invalid();
    }
    if (sd_bus_message_exit_container(m) < 0) return invalid();
  }
  if (sd_bus_message_exit_container(m) < 0) return invalid();
  const char* session = nullptr;
  const void* parameters = nullptr;
  const void* value = nullptr;
  std::size_t parametersSize = 0;
  std::size_t valueSize = 0;
  const char* contentType = nullptr;
  int replace = 0;
  if (sd_bus_message_enter_container(m, 'r', "oayays") < 0 || sd_bus_message_read(m, "o", &session) < 0 ||
      sd_bus_message_read_array(m, 'y', &parameters, &parametersSize) < 0 ||
      sd_bus_message_read_array(m, 'y', &value, &valueSize) < 0 || sd_bus_message_read(m, "s", &contentType) < 0 ||
      sd_bus_message_exit_container(m) < 0 || sd_bus_message_read(m, "b", &replace) < 0) {
    return invalid();
  }
  std::string path;
  {
    std::lock_guard guard(mutex_);
    if (locked_) return sd_bus_reply_method_errorf(m, kIsLocked, "the collection is locked");
    // `value` points into the message, so the bytes are copied for the item to outlive it.
    std::string secret = valueSize > 0 ? std::string(static_cast<const char*>(value), valueSize) : std::string();
    for (auto& [itemPath, item] : items_) {
      // Replacing needs equal attribute sets, not the subset test of matches(): a stored {a=1,
      // b=2} is not replaced by {a=1}. Without the replace flag a second item with equal
      // attributes is added.
      if (replace != 0 && item.attributes == attributes) {
        item.secret = std::move(secret);
        path = itemPath;
        break;
      }
    }
    if (path.empty()) {
      // Numbers only go up, so the path of a deleted item is not given to another one.
      path = kItemPrefix + std::to_string(nextItem_++);
      items_[path] = Item{std::move(attributes), std::move(secret)};
    }
  }
  // Counted after the item is in the map, so a test that sees the new count can already find the
  // secret.
  ++stores_;
  return sd_bus_reply_method_return(m, "oo", path.c_str(), "/");
}

}  // namespace kadenzo::testing
