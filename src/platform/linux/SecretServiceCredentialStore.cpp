#include "platform/linux/SecretServiceCredentialStore.h"

#include <libsecret/secret.h>

#include "runtime/Log.h"

namespace kadenzo::platform {

namespace {

constexpr const char* kLogComponent = "credentials";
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

}  // namespace

void SecretServiceCredentialStore::fallBackToMemory(std::string_view operation, const std::string& reason) {
  inMemoryOnly_ = true;
  reason_ = reason;
  runtime::logWarning(kLogComponent, "the Secret Service did not answer (" + std::string(operation) + ": " + reason +
                                         "); secrets are kept in memory for this run only");
}

std::optional<std::string> SecretServiceCredentialStore::unavailableReason() const {
  if (!inMemoryOnly_) return std::nullopt;
  return "系统钥匙环（Secret Service）不可用：" + reason_;
}

std::optional<std::string> SecretServiceCredentialStore::read(std::string_view item) {
  if (!inMemoryOnly_) {
    const std::string name(item);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, kAttribute, name.c_str(), nullptr);
    if (error == nullptr) {
      if (secret == nullptr) return std::nullopt;
      std::string value(secret);
      secret_password_free(secret);
      return value;
    }
    secret_password_free(secret);
    fallBackToMemory("read", takeMessage(error));
  }
  const auto it = memory_.find(item);
  if (it == memory_.end()) return std::nullopt;
  return it->second;
}

void SecretServiceCredentialStore::store(std::string_view item, std::string_view secret) {
  if (!inMemoryOnly_) {
    const std::string name(item);
    const std::string value(secret);
    const std::string label = "Kadenzo: " + name;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                       nullptr, &error, kAttribute, name.c_str(), nullptr);
    if (stored != FALSE && error == nullptr) return;
    fallBackToMemory("store", error != nullptr ? takeMessage(error) : "not stored");
  }
  memory_.insert_or_assign(std::string(item), std::string(secret));
}

void SecretServiceCredentialStore::remove(std::string_view item) {
  if (!inMemoryOnly_) {
    const std::string name(item);
    GError* error = nullptr;
    // False without an error means there was no such item.
    secret_password_clear_sync(schema(), nullptr, &error, kAttribute, name.c_str(), nullptr);
    if (error == nullptr) return;
    fallBackToMemory("remove", takeMessage(error));
  }
  const auto it = memory_.find(item);
  if (it != memory_.end()) memory_.erase(it);
}

}  // namespace kadenzo::platform
