/*
 * Turns typed program settings into backend values and back, after a migration that runs during
 * construction. Scalar reads go through converters that accept several stored types and fall back
 * to a default, while JSON documents travel as raw bytes through document() and storeDocument().
 * The cloud configuration is spread over its document, a credential-store item with the app
 * secret, and a flag telling whether that item was last given a secret. storedFeishu() joins
 * document and secret, storeFeishu() splits them and updates the flag, and the public cloud
 * getters and setters work through these two.
 */
#include "persistence/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "models/UnicodeText.h"
#include "runtime/Log.h"

namespace kadenzo {

namespace {

// Null when the key is missing or holds another type. The pointer leads into `v`, so callers keep
// the backend's value in a local for as long as they use it; passing a temporary would leave it
// dangling.
template <class T>
const T* as(const std::optional<SettingsValue>& v) {
  return v ? std::get_if<T>(&v->value) : nullptr;
}

// The platform's text-to-boolean reading: after leading blanks, an optional sign and leading
// zeros, a text is true when it begins with Y or T (either case) or a digit 1 to 9.
bool textIsTrue(std::string_view s) {
  const std::u32string scalars = text::scalars(s);
  std::size_t i = 0;
  while (i < scalars.size() && text::isWhitespaceOrNewline(scalars[i])) ++i;
  if (i < scalars.size() && (scalars[i] == U'+' || scalars[i] == U'-')) ++i;
  while (i < scalars.size() && scalars[i] == U'0') ++i;
  // Only blanks, a sign and zeros, or nothing at all, count as false. For example " +007" stops at
  // the 7 and is true, while "-0.5" stops at the point and is false.
  if (i == scalars.size()) return false;
  const char32_t c = scalars[i];
  return c == U'Y' || c == U'y' || c == U'T' || c == U't' || (c >= U'1' && c <= U'9');
}

FeishuConfig blankFeishu() { return FeishuConfig{"", "", "", "", true}; }

}  // namespace

SettingsStore::SettingsStore(SettingsBackend& defaults, CredentialStore& credentials, FeishuBuiltinTexts builtin)
    : defaults_(defaults), credentials_(credentials), builtin_(std::move(builtin)) {
  // Migration uses the settings backend only, so constructing the store does not touch the
  // credential store.
  migrate();
}

void SettingsStore::migrate() {
  // A missing version reads as 0, so a fresh store enters this branch too and gets the default
  // mapping written out.
  if (integerValue(SettingsKeys::schemaVersion) < kSchemaVersion) {
    if (const auto stored = document(SettingsKeys::mapping)) {
      // Re-encoding writes out keys that older documents lacked. An unreadable one stays as it is.
      if (auto mapping = MIDIMapping::fromJsonText(*stored)) {
        // Only an exact match is renamed; any other source name passes through unchanged.
        if (mapping->virtualSourceName == "Melvora Assistant") mapping->virtualSourceName = "Kadenzo";
        storeDocument(SettingsKeys::mapping, mapping->toJsonText());
      }
    } else {
      // Also reached when the mapping key holds something other than bytes; that value is
      // replaced.
      storeDocument(SettingsKeys::mapping, MIDIMapping::defaultMapping().toJsonText());
    }
    // Set after the mapping step, and also when the mapping was unreadable, so later starts skip
    // the block instead of trying the same document again.
    defaults_.setValue(SettingsKeys::schemaVersion, SettingsValue{kSchemaVersion});
  }
  // The cloud settings once lived under another key; their bytes move unchanged.
  if (!document(SettingsKeys::feishu)) {
    // This move does not depend on the schema version. A document already under the new key wins,
    // and the old one then stays where it is.
    if (const auto old = defaults_.value(SettingsKeys::legacyCloud); as<SettingsValue::Bytes>(old) != nullptr) {
      // The copy is made before the old key is removed, so the settings are present under at least
      // one key throughout.
      defaults_.setValue(SettingsKeys::feishu, *old);
      defaults_.removeValue(SettingsKeys::legacyCloud);
    }
  }
}

bool SettingsStore::boolValue(std::string_view key, bool defaultValue) const {
  const auto v = defaults_.value(key);
  if (const auto* b = as<bool>(v)) return *b;
  if (const auto* i = as<std::int64_t>(v)) return *i != 0;
  if (const auto* d = as<double>(v)) return *d != 0;
  // A text that does not read as true gives false, not the default: "no" turns off a flag whose
  // default is true.
  if (const auto* s = as<std::string>(v)) return textIsTrue(*s);
  return defaultValue;
}

double SettingsStore::doubleValue(std::string_view key, double defaultValue) const {
  const auto v = defaults_.value(key);
  if (const auto* d = as<double>(v)) return *d;
  // Integers only where the double holds them exactly.
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  // Beyond 2^53 doubles skip some integers: 2^53 + 1 would turn into 2^53, so such a value gives
  // the default instead of a changed number.
  if (const auto* i = as<std::int64_t>(v); i != nullptr && *i >= -kExact && *i <= kExact) {
    return static_cast<double>(*i);
  }
  return defaultValue;
}

std::int64_t SettingsStore::integerValue(std::string_view key) const {
  const auto v = defaults_.value(key);
  if (const auto* i = as<std::int64_t>(v)) return *i;
  // The fraction is cut off, so a stored 5.9 reads as 5. The bound stays below 2^63 (about
  // 9.22e18) because converting a double outside the integer's range is undefined behaviour.
  if (const auto* d = as<double>(v); d != nullptr && std::isfinite(*d) && std::fabs(*d) < 9.0e18) {
    return static_cast<std::int64_t>(*d);
  }
  return 0;
}

std::optional<std::string> SettingsStore::document(std::string_view key) const {
  const auto v = defaults_.value(key);
  const auto* bytes = as<SettingsValue::Bytes>(v);
  if (bytes == nullptr) return std::nullopt;
  return std::string(bytes->data.begin(), bytes->data.end());
}

void SettingsStore::storeDocument(std::string_view key, const std::string& json) {
  defaults_.setValue(key, SettingsValue::bytes(json));
}

MIDIMapping SettingsStore::mapping() const {
  const auto stored = document(SettingsKeys::mapping);
  if (!stored) return MIDIMapping::defaultMapping();
  // An unreadable document gives the default here but stays stored until the next setMapping().
  return MIDIMapping::fromJsonText(*stored).value_or(MIDIMapping::defaultMapping());
}

void SettingsStore::setMapping(const MIDIMapping& mapping) { storeDocument(SettingsKeys::mapping, mapping.toJsonText()); }

StabilizerConfig SettingsStore::stabilizerConfig() const {
  const auto stored = document(SettingsKeys::stabilizer);
  if (!stored) return StabilizerConfig{};
  return StabilizerConfig::fromJsonText(*stored).value_or(StabilizerConfig{});
}

void SettingsStore::setStabilizerConfig(const StabilizerConfig& config) {
  const std::optional<std::string> json = config.toJsonText();
  if (!json) {
    // Writing a document that cannot be read back would reset every stabilizer setting.
    runtime::logWarning("settings", "stabilizer settings with a value that is not a finite number were not stored");
    return;
  }
  storeDocument(SettingsKeys::stabilizer, *json);
}

std::optional<FeishuConfig> SettingsStore::storedFeishu() const {
  const auto stored = document(SettingsKeys::feishu);
  if (!stored) return std::nullopt;
  auto config = FeishuConfig::fromJsonText(*stored);
  // A document written before secrets moved out of it keeps its own. A secret still on its way
  // from the credential store is not waited for.
  if (config && config->appSecret.empty() && !credentials_.isReadingAhead(SettingsKeys::appSecretItem)) {
    // read() may itself only start the reading and give none. The secret is then empty in this
    // result, and a later call picks it up.
    config->appSecret = credentials_.read(SettingsKeys::appSecretItem).value_or("");
  }
  return config;
}

void SettingsStore::storeFeishu(FeishuConfig config, SecretChange change) {
  // The secret is taken out before encoding, for both kinds of change, so it does not reach the
  // document. `config` is a copy, so the caller's configuration keeps its secret.
  const std::string secret = std::exchange(config.appSecret, std::string());
  storeDocument(SettingsKeys::feishu, config.toJsonText());
  // With keep, neither the credential item nor its flag is touched.
  if (change == SecretChange::keep) return;
  if (secret.empty()) {
    credentials_.remove(SettingsKeys::appSecretItem);
  } else {
    credentials_.store(SettingsKeys::appSecretItem, secret);
  }
  const bool stored = !secret.empty();
  const auto marker = defaults_.value(SettingsKeys::appSecretStored);
  // The flag is written only when it is missing, not a boolean, or different, so replacing one
  // secret with another causes no extra settings write.
  if (const auto* marked = as<bool>(marker); marked == nullptr || *marked != stored) {
    defaults_.setValue(SettingsKeys::appSecretStored, SettingsValue{stored});
  }
}

void SettingsStore::readAppSecretAhead(std::function<void()> done) {
  const auto stored = document(SettingsKeys::feishu);
  const auto config = stored ? FeishuConfig::fromJsonText(*stored) : std::nullopt;
  // Follows the same rule as storedFeishu(): the credential store matters only for a readable
  // document whose own secret is empty. In the other cases there is nothing to wait for.
  if (!config || !config->appSecret.empty()) {
    if (done) done();
    return;
  }
  credentials_.readAhead(SettingsKeys::appSecretItem, std::move(done));
}

bool SettingsStore::appSecretPending() const { return credentials_.isReadingAhead(SettingsKeys::appSecretItem); }

std::optional<std::string> SettingsStore::savedSecretProblem() const {
  if (!appSecretExpected()) return std::nullopt;
  const auto stored = document(SettingsKeys::feishu);
  const auto config = stored ? FeishuConfig::fromJsonText(*stored) : std::nullopt;
  if (!config || !config->appSecret.empty() || credentials_.isReadingAhead(SettingsKeys::appSecretItem)) {
    return std::nullopt;
  }
  // The order of these questions matters. The failure comes first because read() gives none both
  // for a failure and for an absent item. Below, isReadingAhead() is asked after read(), which may
  // have just started the reading; asked before, it would still be false and an item not known yet
  // would be reported as gone.
  if (auto failure = credentials_.readFailure(SettingsKeys::appSecretItem)) return failure;
  // A store that did not know the item yet starts reading it now: no problem until its answer.
  if (!credentials_.read(SettingsKeys::appSecretItem) && !credentials_.isReadingAhead(SettingsKeys::appSecretItem)) {
    return std::string("系统钥匙环里已没有保存的云端 Secret");
  }
  return std::nullopt;
}

bool SettingsStore::appSecretExpected() const {
  const auto marker = defaults_.value(SettingsKeys::appSecretStored);
  if (const auto* marked = as<bool>(marker)) return *marked;
  const auto stored = document(SettingsKeys::feishu);
  const auto config = stored ? FeishuConfig::fromJsonText(*stored) : std::nullopt;
  // Without a flag the document decides. An app ID equal to the built-in one is stripped to empty
  // and gives false, and so does a document that carries its own secret, since that one is not in
  // the credential store.
  return config && config->appSecret.empty() && !config->strippingBuiltin(builtin_).appID.empty();
}

FeishuConfig SettingsStore::feishuConfig() const {
  return storedFeishu().value_or(blankFeishu()).normalized(builtin_);
}

void SettingsStore::setFeishuConfig(const FeishuConfig& config) { storeFeishu(config, SecretChange::store); }

FeishuConfig SettingsStore::feishuOverrides() const {
  const auto stored = storedFeishu();
  if (!stored) return blankFeishu();
  return stored->strippingBuiltin(builtin_);
}

void SettingsStore::setFeishuOverrides(const FeishuConfig& overrides, SecretChange secret) {
  FeishuConfig stripped = overrides.strippingBuiltin(builtin_);
  if (secret == SecretChange::keep) {
    // A document from before the credential store holds its own secret: it moves there now.
    const auto stored = document(SettingsKeys::feishu);
    // The document is decoded directly because storedFeishu() would fill in the secret from the
    // credential store, and it would then look like the document's own.
    const auto old = stored ? FeishuConfig::fromJsonText(*stored) : std::nullopt;
    if (old && !old->appSecret.empty()) {
      // storeFeishu() rewrites the document without a secret, so keeping it means handing it over
      // now. If it equals the built-in secret it is stripped to empty, and the store call then
      // removes the item instead.
      stripped.appSecret = old->strippingBuiltin(builtin_).appSecret;
      secret = SecretChange::store;
    }
  }
  storeFeishu(std::move(stripped), secret);
}

double SettingsStore::intensity() const { return doubleValue(SettingsKeys::intensity, 65.0); }

void SettingsStore::setIntensity(double percent) {
  defaults_.setValue(SettingsKeys::intensity, SettingsValue{std::clamp(percent, 0.0, 100.0)});
}

double SettingsStore::opacity() const { return std::clamp(doubleValue(SettingsKeys::opacity, 0.94), 0.35, 1.0); }

void SettingsStore::setOpacity(double opacity) {
  defaults_.setValue(SettingsKeys::opacity, SettingsValue{std::clamp(opacity, 0.35, 1.0)});
}

DetectionMode SettingsStore::detectionMode() const {
  const auto v = defaults_.value(SettingsKeys::detectionMode);
  const auto* s = as<std::string>(v);
  // Only the exact text for liveAI selects it; a missing value, another type or an unknown text
  // all give player.
  return s != nullptr && *s == rawValue(DetectionMode::liveAI) ? DetectionMode::liveAI : DetectionMode::player;
}

void SettingsStore::setDetectionMode(DetectionMode mode) {
  defaults_.setValue(SettingsKeys::detectionMode, SettingsValue{std::string(rawValue(mode))});
}

bool SettingsStore::isAlwaysOnTop() const { return boolValue(SettingsKeys::alwaysOnTop, true); }
void SettingsStore::setAlwaysOnTop(bool value) { defaults_.setValue(SettingsKeys::alwaysOnTop, SettingsValue{value}); }

bool SettingsStore::isFloatingVisible() const { return boolValue(SettingsKeys::floatingVisible, true); }
void SettingsStore::setFloatingVisible(bool value) {
  defaults_.setValue(SettingsKeys::floatingVisible, SettingsValue{value});
}

bool SettingsStore::demoMode() const { return boolValue(SettingsKeys::demoMode, false); }
void SettingsStore::setDemoMode(bool value) { defaults_.setValue(SettingsKeys::demoMode, SettingsValue{value}); }

bool SettingsStore::broadcastAllChannels() const { return boolValue(SettingsKeys::broadcastAllChannels, false); }
void SettingsStore::setBroadcastAllChannels(bool value) {
  defaults_.setValue(SettingsKeys::broadcastAllChannels, SettingsValue{value});
}

std::optional<Rect> SettingsStore::floatingFrame() const {
  const auto v = defaults_.value(SettingsKeys::floatingFrame);
  const auto* s = as<std::string>(v);
  if (s == nullptr) return std::nullopt;
  // Presence of a text decides whether a frame is saved. A text without readable numbers therefore
  // gives a rectangle of zeros, not none.
  return rectFromString(*s);
}

void SettingsStore::setFloatingFrame(const std::optional<Rect>& frame) {
  if (frame) {
    defaults_.setValue(SettingsKeys::floatingFrame, SettingsValue{rectToString(*frame)});
  } else {
    // The key is removed rather than set to an empty rectangle, because floatingFrame() would
    // return that as a saved frame.
    defaults_.removeValue(SettingsKeys::floatingFrame);
  }
}

}  // namespace kadenzo
