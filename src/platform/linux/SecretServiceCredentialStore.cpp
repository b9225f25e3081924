#include "platform/linux/SecretServiceCredentialStore.h"

// The D-Bus path calls tell an item in a locked keyring from a missing one (the password calls
// give no secret for both); libsecret marks them as subject to change, though they have kept their
// form since it has had them.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/Log.h"
#include "runtime/PostIfAlive.h"

namespace kadenzo::platform {

namespace {

constexpr const char* kCredentialsLogComponent = "credentials";
constexpr const char* kAttribute = "item";
constexpr const char* kWorkerName = "kadenzo.secrets";
constexpr const char* kServiceName = "org.freedesktop.secrets";
// How long a store that goes waits for the bus to take what its cancelled calls still say.
constexpr std::chrono::milliseconds kFlushWait{500};

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema value{};
    value.name = "org.kadenzo.Credential";
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0].name = kAttribute;
    value.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return value;
  }();
  return &s;
}

// Takes the error's message and frees it.
std::string takeMessage(GError* error) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return message;
}

// The service object the calls go through. It runs the service's prompts as the stock one does,
// but a prompt that ends without an answer (its service left the bus while it was open) fails the
// call with an error; the stock one then ends its task without one, which GLib refuses with a
// critical warning and which leaves the call without an end.
void promptAsync(SecretService* service, SecretPrompt* prompt, const GVariantType* returnType,
                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData) {
  GTask* task = g_task_new(service, cancellable, callback, userData);
  secret_prompt_perform(
      prompt, nullptr, returnType, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GTask* performed = G_TASK(data);
        GError* error = nullptr;
        GVariant* value = secret_prompt_perform_finish(SECRET_PROMPT(source), result, &error);
        if (value != nullptr) {
          g_task_return_pointer(performed, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
        } else if (error != nullptr) {
          g_task_return_error(performed, error);
        } else {
          g_task_return_new_error(performed, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN,
                                  "the prompt ended without an answer (its service left the bus)");
        }
        g_object_unref(performed);
      },
      task);
}

GVariant* promptFinish(SecretService* /*service*/, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GType serviceType() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "KadenzoSecretService", sizeof(SecretServiceClass),
      [](gpointer klass, gpointer /*data*/) {
        auto* service = static_cast<SecretServiceClass*>(klass);
        service->prompt_async = &promptAsync;
        service->prompt_finish = &promptFinish;
      },
      sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

std::string notAnsweredText() {
  return "系统钥匙环没有回答（等了 " + std::to_string(SecretServiceCredentialStore::kReadTimeout.count()) + " 秒）";
}
constexpr const char* kUnlockCancelledText = "系统钥匙环的解锁被取消";

}  // namespace

// What one call to the service came to.
struct SecretServiceCredentialStore::Outcome {
  enum class Kind {
    done,    // stored or removed; read, with the secret in `text`
    absent,  // read: there is no such item
    locked,  // read: the item stays locked (the user cancelled the unlock)
    failed,  // the service failed, with its words in `text`
  };
  Kind kind = Kind::done;
  std::string text;
};

// The calls to the Secret Service, one at a time in the order they were queued, on a thread of
// their own ("kadenzo.secrets") that runs a GLib main loop: every call is asynchronous, so the
// thread never waits for the service and can always be stopped. A call that is given up on (a
// read that went unanswered too long, whatever is under way when the store goes) is cancelled,
// which withdraws a prompt it shows, and the next one starts at once; its outcome is dropped. A
// service that leaves the bus while a call runs fails that call at once (libsecret may otherwise
// wait for good for the prompt of a service that is gone).
//
// Threads: the public members are called on the store's (main) thread; everything else runs on
// the worker. `done` callbacks run on the worker.
class SecretServiceCredentialStore::Worker {
 public:
  using Done = std::function<void(Outcome)>;

  Worker() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), kWorkerName);
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues a read of the item; returns the call's number.
  std::uint64_t lookup(std::string item, Done done) {
    return queue(Call::Kind::lookup, std::move(item), std::nullopt, std::move(done));
  }
  // Queues a store of the secret (none: a removal of the item).
  std::uint64_t write(std::string item, std::optional<std::string> secret, Done done) {
    return queue(Call::Kind::write, std::move(item), std::move(secret), std::move(done));
  }
  // `done` runs once every call queued before it has ended.
  void barrier(Done done) { queue(Call::Kind::barrier, {}, std::nullopt, std::move(done)); }
  // Gives up on the call: its `done` is not called.
  void abandon(std::uint64_t id) {
    post([this, id] { abandonWhere([id](const Call& call) { return call.id == id; }); });
  }
  void abandonLookups() {
    post([this] { abandonWhere([](const Call& call) { return call.kind == Call::Kind::lookup; }); });
  }
  // Gives up on every call and ends the thread, without waiting for the service, and for the bus at
  // most kFlushWait.
  void stop() {
    if (!thread_.joinable()) return;
    post([this] {
      abandonWhere([](const Call&) { return true; });
      // What the cancelled calls still have to say (a prompt withdrawn) leaves for the bus first.
      if (connection_ == nullptr) {
        g_main_loop_quit(loop_);
        return;
      }
      // A bus that stops reading would hold the flush for good: it is waited for a moment only.
      g_dbus_connection_flush(connection_, nullptr, &Worker::onFlushed, g_main_loop_ref(loop_));
      GSource* bound = g_timeout_source_new(static_cast<guint>(kFlushWait.count()));
      g_source_set_callback(
          bound,
          [](gpointer data) -> gboolean {
            auto* worker = static_cast<Worker*>(data);
            worker->flushUnfinished_ = true;
            g_main_loop_quit(worker->loop_);
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      g_source_attach(bound, context_);
      g_source_unref(bound);
    });
    thread_.join();
    if (connection_ != nullptr) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    if (inFlight_ > 0 || flushUnfinished_) {
      // Calls given up on, and a flush not waited for, may still end: GLib then queues their ends
      // on this context, which stays (unused) for the rest of the process, where they can reach it.
      static std::mutex keptMutex;
      static std::vector<GMainContext*> kept;
      std::lock_guard lock(keptMutex);
      kept.push_back(context_);
    } else {
      g_main_context_unref(context_);
    }
  }

 private:
  struct Call {
    enum class Kind { lookup, write, barrier };
    Call(Worker& w, std::uint64_t number, Kind k) : worker(w), id(number), kind(k) {}
    ~Call() {
      if (cancellable != nullptr) g_object_unref(cancellable);
      if (service != nullptr) g_object_unref(service);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Worker& worker;
    const std::uint64_t id;
    const Kind kind;
    std::string item;
    std::optional<std::string> secret;
    Done done;
    GCancellable* cancellable = nullptr;
    SecretService* service = nullptr;
    guint watch = 0;  // of the service's name on the bus, while the call runs
    bool abandoned = false;
    bool unlockAsked = false;
  };

  // Runs `task` on the worker. Any thread.
  void post(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  std::uint64_t queue(Call::Kind kind, std::string item, std::optional<std::string> secret, Done done) {
    const std::uint64_t id = ++lastId_;
    auto* call = new Call(*this, id, kind);
    call->item = std::move(item);
    call->secret = std::move(secret);
    call->done = std::move(done);
    post([this, call] {
      queued_.push_back(call);
      startNext();
    });
    return id;
  }

  void startNext() {
    while (current_ == nullptr && !queued_.empty()) {
      Call* call = queued_.front();
      queued_.pop_front();
      if (call->kind == Call::Kind::barrier || failed_) {
        // After a failure the service is not asked again: secrets live in memory from then on.
        Outcome outcome;
        if (call->kind != Call::Kind::barrier) outcome = {Outcome::Kind::failed, "an earlier call failed"};
        if (call->done) call->done(std::move(outcome));
        delete call;
        continue;
      }
      current_ = call;
      ++inFlight_;
      call->cancellable = g_cancellable_new();
      secret_service_open(serviceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, call->cancellable, &Worker::onService,
                          call);
    }
  }

  template <class Match>
  void abandonWhere(Match match) {
    for (auto it = queued_.begin(); it != queued_.end();) {
      if (!match(**it)) {
        ++it;
        continue;
      }
      delete *it;
      it = queued_.erase(it);
    }
    if (current_ != nullptr && match(*current_)) giveUp(*current_);
    startNext();
  }

  // Drops the current call: it is cancelled, and its outcome, should it come, goes nowhere.
  void giveUp(Call& call) {
    current_ = nullptr;
    call.abandoned = true;
    unwatch(call);
    // Cancelling may end the call at once, which deletes it: the cancellable is held here.
    GCancellable* cancellable = G_CANCELLABLE(g_object_ref(call.cancellable));
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
  }

  static void unwatch(Call& call) {
    if (call.watch != 0) g_bus_unwatch_name(call.watch);
    call.watch = 0;
  }

  // The call's work is over.
  void ended(Call* call, Outcome outcome) {
    --inFlight_;
    unwatch(*call);
    if (!call->abandoned) {
      current_ = nullptr;
      if (outcome.kind == Outcome::Kind::failed) failed_ = true;
      if (call->done) call->done(std::move(outcome));
    }
    delete call;
    startNext();
  }

  void search(Call* call) {
    GHashTable* attributes = secret_attributes_build(schema(), kAttribute, call->item.c_str(), nullptr);
    secret_service_search_for_dbus_paths(call->service, schema(), attributes, call->cancellable, &Worker::onSearched,
                                         call);
    g_hash_table_unref(attributes);
  }

  static void onService(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    SecretService* service = secret_service_open_finish(result, &error);
    if (error != nullptr) return call->worker.ended(call, {Outcome::Kind::failed, takeMessage(error)});
    call->service = service;
    Worker& worker = call->worker;
    GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    if (worker.connection_ == nullptr) worker.connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    // A service that goes while it shows a prompt may leave the call waiting for good.
    call->watch = g_bus_watch_name_on_connection(connection, kServiceName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                 &Worker::onServiceGone, call, nullptr);
    if (call->kind == Call::Kind::lookup) return worker.search(call);
    GHashTable* attributes = secret_attributes_build(schema(), kAttribute, call->item.c_str(), nullptr);
    if (call->secret) {
      const std::string label = "Kadenzo: " + call->item;
      SecretValue* value = secret_value_new(call->secret->c_str(), -1, "text/plain");
      secret_service_store(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                           call->cancellable, &Worker::onStored, call);
      secret_value_unref(value);
    } else {
      secret_service_clear(service, schema(), attributes, call->cancellable, &Worker::onCleared, call);
    }
    g_hash_table_unref(attributes);
  }

  static void onServiceGone(GDBusConnection* /*connection*/, const gchar* /*name*/, gpointer data) {
    auto* call = static_cast<Call*>(data);
    Worker& worker = call->worker;
    if (worker.current_ != call) return;
    Done done = std::move(call->done);
    worker.giveUp(*call);
    worker.failed_ = true;
    if (done) done({Outcome::Kind::failed, std::string(kServiceName) + " left the bus"});
    worker.startNext();
  }

  static void onSearched(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    secret_service_search_for_dbus_paths_finish(SECRET_SERVICE(source), result, &unlocked, &locked, &error);
    if (error != nullptr) {
      call->worker.ended(call, {Outcome::Kind::failed, takeMessage(error)});
    } else if (unlocked != nullptr && unlocked[0] != nullptr) {
      secret_service_get_secret_for_dbus_path(call->service, unlocked[0], call->cancellable, &Worker::onSecret, call);
    } else if (locked != nullptr && locked[0] != nullptr && !call->unlockAsked) {
      // The service asks the user (a prompt) before it unlocks.
      call->unlockAsked = true;
      secret_service_unlock_dbus_paths(call->service, const_cast<const gchar**>(locked), call->cancellable,
                                       &Worker::onUnlocked, call);
    } else if (locked != nullptr && locked[0] != nullptr) {
      call->worker.ended(call, {Outcome::Kind::locked, {}});
    } else {
      call->worker.ended(call, {Outcome::Kind::absent, {}});
    }
    g_strfreev(unlocked);
    g_strfreev(locked);
  }

  static void onUnlocked(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    gchar** unlocked = nullptr;
    secret_service_unlock_dbus_paths_finish(SECRET_SERVICE(source), result, &unlocked, &error);
    if (error != nullptr) {
      call->worker.ended(call, {Outcome::Kind::failed, takeMessage(error)});
    } else if (unlocked != nullptr && unlocked[0] != nullptr) {
      secret_service_get_secret_for_dbus_path(call->service, unlocked[0], call->cancellable, &Worker::onSecret, call);
    } else {
      // Nothing unlocked: the user cancelled the prompt (the item is still there, locked), the
      // service went with its prompt open (the search fails), or the item went meanwhile.
      call->worker.search(call);
    }
    g_strfreev(unlocked);
  }

  static void onSecret(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    SecretValue* value = secret_service_get_secret_for_dbus_path_finish(SECRET_SERVICE(source), result, &error);
    if (error != nullptr) return call->worker.ended(call, {Outcome::Kind::failed, takeMessage(error)});
    if (value == nullptr) return call->worker.ended(call, {Outcome::Kind::absent, {}});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Outcome outcome{Outcome::Kind::done, std::string(bytes, length)};
    secret_value_unref(value);
    call->worker.ended(call, std::move(outcome));
  }

  static void onStored(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    const gboolean stored = secret_service_store_finish(SECRET_SERVICE(source), result, &error);
    if (error != nullptr) return call->worker.ended(call, {Outcome::Kind::failed, takeMessage(error)});
    if (stored == FALSE) return call->worker.ended(call, {Outcome::Kind::failed, "not stored"});
    call->worker.ended(call, {});
  }

  static void onCleared(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    // False without an error means there was no such item.
    secret_service_clear_finish(SECRET_SERVICE(source), result, &error);
    if (error != nullptr) return call->worker.ended(call, {Outcome::Kind::failed, takeMessage(error)});
    call->worker.ended(call, {});
  }

  // Holds its own reference to the loop: it may come after the worker went.
  static void onFlushed(GObject* source, GAsyncResult* result, gpointer loop) {
    g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    g_main_loop_unref(static_cast<GMainLoop*>(loop));
  }

  // Immutable after construction.
  GMainContext* const context_;
  GMainLoop* const loop_;

  // Main thread only.
  std::uint64_t lastId_ = 0;
  std::thread thread_;

  // Worker only (read on the main thread once the worker has ended).
  std::deque<Call*> queued_;
  Call* current_ = nullptr;
  bool failed_ = false;
  // Calls started whose work is not over, those given up on included.
  int inFlight_ = 0;
  GDBusConnection* connection_ = nullptr;
  bool flushUnfinished_ = false;  // stop() did not wait for the flush to end
};

SecretServiceCredentialStore::SecretServiceCredentialStore(runtime::MainQueue& mainQueue)
    : mainQueue_(mainQueue), worker_(std::make_unique<Worker>()) {}

SecretServiceCredentialStore::~SecretServiceCredentialStore() {
  alive_.end();
  for (auto& [item, reading] : readingAhead_) reading.timeout.cancel();
  // Nothing waits for a read any more: a prompt still open for one is withdrawn.
  worker_->abandonLookups();
  if (pendingWrites_ > 0) {
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> done = drained->get_future();
    worker_->barrier([drained](const Outcome&) { drained->set_value(); });
    if (done.wait_for(kShutdownWait) != std::future_status::ready) {
      runtime::logWarning(kCredentialsLogComponent, "the Secret Service did not answer before the end; the last change "
                                                    "of a secret was not stored");
    }
  }
  worker_->stop();
}

void SecretServiceCredentialStore::fallBackToMemory(std::string_view operation, const std::string& reason) {
  if (inMemoryOnly_) return;
  inMemoryOnly_ = true;
  reason_ = reason;
  runtime::logWarning(kCredentialsLogComponent, "the Secret Service did not answer (" + std::string(operation) + ": " +
                                                    reason + "); secrets are kept in memory for this run only");
  notifyUnavailable();
}

std::optional<std::string> SecretServiceCredentialStore::unavailableReason() const {
  if (!inMemoryOnly_) return std::nullopt;
  return "系统钥匙环（Secret Service）不可用：" + reason_;
}

std::optional<std::string> SecretServiceCredentialStore::readFailure(std::string_view item) const {
  if (known_.contains(item)) return std::nullopt;
  if (const auto it = unreadable_.find(item); it != unreadable_.end()) return it->second;
  return unavailableReason();
}

void SecretServiceCredentialStore::took(const std::string& item, Outcome outcome) {
  // What this run stored or removed meanwhile is newer than this answer.
  switch (outcome.kind) {
    case Outcome::Kind::failed:
      fallBackToMemory("read", outcome.text);
      break;
    case Outcome::Kind::locked:
      if (!known_.contains(item)) unreadable_.insert_or_assign(item, kUnlockCancelledText);
      break;
    case Outcome::Kind::absent:
      known_.try_emplace(item, std::nullopt);
      break;
    case Outcome::Kind::done:
      known_.try_emplace(item, std::move(outcome.text));
      break;
  }
}

void SecretServiceCredentialStore::notAnswered(const std::string& item) {
  if (known_.contains(item) || inMemoryOnly_) return;
  unreadable_.insert_or_assign(item, notAnsweredText());
  runtime::logWarning(kCredentialsLogComponent, "the Secret Service did not answer a read within " +
                                                    std::to_string(kReadTimeout.count()) + " s; it was given up");
}

std::optional<std::string> SecretServiceCredentialStore::read(std::string_view item) {
  if (const auto it = known_.find(item); it != known_.end()) return it->second;
  // The main thread does not wait for the service: the item is read in the background.
  readAhead(item, {});
  return std::nullopt;
}

void SecretServiceCredentialStore::readAhead(std::string_view item, std::function<void()> done) {
  if (inMemoryOnly_ || known_.contains(item) || unreadable_.contains(item)) {
    if (done) done();
    return;
  }
  const auto [reading, first] = readingAhead_.try_emplace(std::string(item));
  if (done) reading->second.waiting.push_back(std::move(done));
  if (!first) return;
  const std::string name(item);
  reading->second.call = worker_->lookup(name, [this, &mainQueue = mainQueue_, alive = alive_.watch(), name](Outcome outcome) {
    runtime::postIfAlive(mainQueue, alive, [this, name, outcome = std::move(outcome)]() mutable {
      readAheadEnded(name, std::move(outcome));
    });
  });
  reading->second.timeout = runtime::postAfterIfAlive(mainQueue_, kReadTimeout, alive_.watch(),
                                                      [this, name] { readAheadEnded(name, std::nullopt); });
}

void SecretServiceCredentialStore::readAheadEnded(const std::string& item, std::optional<Outcome> outcome) {
  auto reading = readingAhead_.extract(item);
  if (reading.empty()) return;  // the other end came first
  if (outcome) {
    reading.mapped().timeout.cancel();
    took(item, std::move(*outcome));
  } else {
    worker_->abandon(reading.mapped().call);
    notAnswered(item);
  }
  for (auto& done : reading.mapped().waiting) done();
}

bool SecretServiceCredentialStore::isReadingAhead(std::string_view item) const {
  return readingAhead_.contains(item) && !known_.contains(item) && !inMemoryOnly_;
}

void SecretServiceCredentialStore::store(std::string_view item, std::string_view secret) {
  known_.insert_or_assign(std::string(item), std::string(secret));
  if (const auto it = unreadable_.find(item); it != unreadable_.end()) unreadable_.erase(it);
  queueWrite(std::string(item), std::string(secret));
}

void SecretServiceCredentialStore::remove(std::string_view item) {
  known_.insert_or_assign(std::string(item), std::nullopt);
  if (const auto it = unreadable_.find(item); it != unreadable_.end()) unreadable_.erase(it);
  queueWrite(std::string(item), std::nullopt);
}

void SecretServiceCredentialStore::queueWrite(std::string item, std::optional<std::string> secret) {
  if (inMemoryOnly_) return;
  ++pendingWrites_;
  const bool removing = !secret;
  worker_->write(std::move(item), std::move(secret),
                 [this, &mainQueue = mainQueue_, alive = alive_.watch(), removing](Outcome outcome) {
                   runtime::postIfAlive(mainQueue, alive, [this, removing, outcome = std::move(outcome)] {
                     --pendingWrites_;
                     if (outcome.kind == Outcome::Kind::failed) fallBackToMemory(removing ? "remove" : "store", outcome.text);
                   });
                 });
}

}  // namespace kadenzo::platform
