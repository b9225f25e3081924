#include "platform/linux/SecretServiceCredentialStore.h"

#include <libsecret/secret.h>

#include <atomic>
#include <future>
#include <utility>

#include "runtime/Log.h"

namespace kadenzo::platform {

namespace {

constexpr const char* kCredentialsLogComponent = "credentials";
constexpr const char* kAttribute = "item";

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

// The outcome of one call to the service: the value read (for a lookup), or why it failed.
struct Outcome {
  std::optional<std::string> value;
  std::optional<std::string> failure;
};

Outcome lookup(const std::string& item, GCancellable* cancellable) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), cancellable, &error, kAttribute, item.c_str(), nullptr);
  Outcome outcome;
  if (error != nullptr) {
    outcome.failure = takeMessage(error);
  } else if (secret != nullptr) {
    outcome.value = std::string(secret);
  }
  secret_password_free(secret);
  return outcome;
}

Outcome write(const std::string& item, const std::optional<std::string>& secret, GCancellable* cancellable) {
  GError* error = nullptr;
  Outcome outcome;
  if (secret) {
    const std::string label = "Kadenzo: " + item;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret->c_str(), cancellable, &error, kAttribute,
                                                       item.c_str(), nullptr);
    if (error != nullptr) {
      outcome.failure = takeMessage(error);
    } else if (stored == FALSE) {
      outcome.failure = "not stored";
    }
  } else {
    // False without an error means there was no such item.
    secret_password_clear_sync(schema(), cancellable, &error, kAttribute, item.c_str(), nullptr);
    if (error != nullptr) outcome.failure = takeMessage(error);
  }
  return outcome;
}

}  // namespace

struct SecretServiceCredentialStore::Shared {
  Shared() : cancellable(g_cancellable_new()) {}
  ~Shared() { g_object_unref(cancellable); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  GCancellable* const cancellable;
  // Set on the worker once a call failed: the writes queued behind it are not tried.
  std::atomic<bool> failed{false};
  // Cleared when the store goes: outcomes still arriving are dropped.
  std::atomic<bool> alive{true};
};

SecretServiceCredentialStore::SecretServiceCredentialStore(runtime::MainQueue& mainQueue)
    : mainQueue_(mainQueue), shared_(std::make_shared<Shared>()), worker_("kadenzo.secrets") {}

SecretServiceCredentialStore::~SecretServiceCredentialStore() {
  shared_->alive.store(false);
  if (pendingWrites_ == 0) {
    // Nothing to keep: a read still waiting for the user's answer to a prompt is abandoned.
    g_cancellable_cancel(shared_->cancellable);
  } else {
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> done = drained->get_future();
    worker_.async([drained] { drained->set_value(); });
    if (done.wait_for(kShutdownWait) != std::future_status::ready) {
      runtime::logWarning(kCredentialsLogComponent, "the Secret Service did not answer before the end; the last change "
                                                    "of a secret was not stored");
      g_cancellable_cancel(shared_->cancellable);
    }
  }
  worker_.shutdown();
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

std::optional<std::string> SecretServiceCredentialStore::read(std::string_view item) {
  if (const auto it = known_.find(item); it != known_.end()) return it->second;
  if (inMemoryOnly_) return std::nullopt;
  const std::shared_ptr<Shared> shared = shared_;
  Outcome outcome = worker_.run([shared, name = std::string(item)] {
    if (shared->failed.load()) return Outcome{std::nullopt, std::string("an earlier call failed")};
    Outcome result = lookup(name, shared->cancellable);
    if (result.failure) shared->failed.store(true);
    return result;
  });
  if (outcome.failure) {
    fallBackToMemory("read", *outcome.failure);
    return std::nullopt;
  }
  known_.insert_or_assign(std::string(item), outcome.value);
  return outcome.value;
}

void SecretServiceCredentialStore::readAhead(std::string_view item, std::function<void()> done) {
  if (inMemoryOnly_ || known_.contains(item)) {
    if (done) done();
    return;
  }
  const auto [waiting, first] = readingAhead_.try_emplace(std::string(item));
  if (done) waiting->second.push_back(std::move(done));
  if (!first) return;
  runtime::MainQueue& mainQueue = mainQueue_;
  worker_.async([this, &mainQueue, shared = shared_, name = std::string(item)] {
    Outcome outcome = shared->failed.load() ? Outcome{std::nullopt, std::string("an earlier call failed")}
                                            : lookup(name, shared->cancellable);
    if (outcome.failure) shared->failed.store(true);
    mainQueue.post([this, shared, name, outcome = std::move(outcome)]() mutable {
      if (!shared->alive.load()) return;
      readAheadAnswered(name, std::move(outcome.value), outcome.failure);
    });
  });
}

void SecretServiceCredentialStore::readAheadAnswered(const std::string& item, std::optional<std::string> value,
                                                     const std::optional<std::string>& failure) {
  auto waiting = readingAhead_.extract(item);
  if (failure) {
    fallBackToMemory("read", *failure);
  } else if (!known_.contains(item)) {
    // What this run stored or removed meanwhile is newer than this answer.
    known_.emplace(item, std::move(value));
  }
  if (waiting.empty()) return;
  for (auto& done : waiting.mapped()) done();
}

bool SecretServiceCredentialStore::isReadingAhead(std::string_view item) const {
  return readingAhead_.contains(item) && !known_.contains(item) && !inMemoryOnly_;
}

void SecretServiceCredentialStore::store(std::string_view item, std::string_view secret) {
  known_.insert_or_assign(std::string(item), std::string(secret));
  queueWrite(std::string(item), std::string(secret));
}

void SecretServiceCredentialStore::remove(std::string_view item) {
  known_.insert_or_assign(std::string(item), std::nullopt);
  queueWrite(std::string(item), std::nullopt);
}

void SecretServiceCredentialStore::queueWrite(std::string item, std::optional<std::string> secret) {
  if (inMemoryOnly_) return;
  ++pendingWrites_;
  runtime::MainQueue& mainQueue = mainQueue_;
  worker_.async([this, &mainQueue, shared = shared_, item = std::move(item), secret = std::move(secret)] {
    Outcome outcome = shared->failed.load() ? Outcome{std::nullopt, std::string("an earlier call failed")}
                                            : write(item, secret, shared->cancellable);
    if (outcome.failure) shared->failed.store(true);
    mainQueue.post([this, shared, failure = std::move(outcome.failure), removing = !secret] {
      if (!shared->alive.load()) return;
      --pendingWrites_;
      if (failure) fallBackToMemory(removing ? "remove" : "store", *failure);
    });
  });
}

}  // namespace kadenzo::platform
