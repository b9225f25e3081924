#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "models/FeishuConfig.h"
#include "models/MIDIMapping.h"
#include "models/StabilizerConfig.h"
#include "models/Status.h"
#include "persistence/CredentialStore.h"
#include "persistence/Rect.h"
#include "persistence/SettingsBackend.h"

namespace kadenzo {

// The names under which settings are stored.
struct SettingsKeys {
  static constexpr std::string_view schemaVersion = "pzk.schema.version";
  static constexpr std::string_view mapping = "pzk.mapping.json";
  static constexpr std::string_view stabilizer = "kadenzo.stabilizer.json";
  static constexpr std::string_view feishu = "kadenzo.feishu.json";
  static constexpr std::string_view legacyCloud = "kadenzo.supabase.json";
  static constexpr std::string_view intensity = "pzk.intensity";
  static constexpr std::string_view opacity = "pzk.floating.opacity";
  static constexpr std::string_view alwaysOnTop = "pzk.floating.alwaysOnTop";
  static constexpr std::string_view floatingVisible = "pzk.floating.visible";
  static constexpr std::string_view demoMode = "pzk.detector.demo";
  static constexpr std::string_view broadcastAllChannels = "pzk.midi.broadcastAllChannels";
  static constexpr std::string_view detectionMode = "pzk.detection.mode";
  static constexpr std::string_view floatingFrame = "pzk.floating.frame";
  // The credential-store item that holds the cloud app secret.
  static constexpr std::string_view appSecretItem = "kadenzo.feishu.appSecret";
  // Whether that item was last given a secret (true) or removed (false). Never the secret itself.
  static constexpr std::string_view appSecretStored = "kadenzo.feishu.appSecretStored";
};

// Every persistent setting of the program: scalar settings under their own keys, the MIDI
// mapping, the stabilizer and the cloud configuration as JSON documents (UTF-8 bytes, keys sorted,
// indented), and the cloud app secret in the credential store, never in a document.
//
// Nothing is cached here: every getter reads the backend, every setter writes it at once. Getters
// never write; a value that is missing, of the wrong type or unreadable gives the setting's default.
//
// Threads: main thread only (no lock). The backend and the credential store must outlive the store.
class SettingsStore {
 public:
  static constexpr std::int64_t kSchemaVersion = 6;

  // Brings stored settings up to the current schema and moves an old cloud document to its new key.
  SettingsStore(SettingsBackend& defaults, CredentialStore& credentials,
                FeishuBuiltinTexts builtin = FeishuBuiltinTexts::deployment());
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  [[nodiscard]] MIDIMapping mapping() const;
  void setMapping(const MIDIMapping& mapping);

  [[nodiscard]] StabilizerConfig stabilizerConfig() const;
  // A configuration that cannot be encoded (a value that is not finite) stores nothing: the stored
  // document stays as it was.
  void setStabilizerConfig(const StabilizerConfig& config);

  // What a cloud setter does with the app secret: hands the given one to the credential store (an
  // empty one removes the item), or leaves the stored one as it is (the given one is ignored).
  enum class SecretChange { store, keep };

  // The effective cloud configuration: blank texts take the built-in values. Without a readable
  // document: the built-in configuration with autoSyncOnLaunch set. The setter stores the
  // configuration as given (the app secret goes to the credential store; empty removes it).
  [[nodiscard]] FeishuConfig feishuConfig() const;
  void setFeishuConfig(const FeishuConfig& config);
  // The user's overrides: texts equal to the built-in values read as empty. Without a readable
  // document: four empty texts with autoSyncOnLaunch set. The setter stores the overrides only:
  // one write of the document and at most one call of the credential store.
  [[nodiscard]] FeishuConfig feishuOverrides() const;
  void setFeishuOverrides(const FeishuConfig& overrides, SecretChange secret = SecretChange::store);
  // When the stored cloud document takes its app secret from the credential store, starts reading
  // it there without waiting (the desktop's keyring may first ask the user to unlock it); `done`
  // runs on the main thread once the cloud getters give the stored secret, at once when there is
  // nothing to read. Meanwhile appSecretPending() is true and the getters give the empty text in
  // its place (the effective configuration: the built-in secret).
  void readAppSecretAhead(std::function<void()> done);
  [[nodiscard]] bool appSecretPending() const;
  // Whether a secret of the user's was put in the credential store, by this run or an earlier one;
  // the credential store is not asked. Settings written before this was recorded count an app ID
  // of the user's own in the cloud document as a yes: its secret went with it.
  [[nodiscard]] bool appSecretExpected() const;
  // Why the app secret is kept for this run only (the credential store cannot keep it), or none.
  [[nodiscard]] std::optional<std::string> secretStoreProblem() const { return credentials_.unavailableReason(); }
  // Why the app secret of the user's that was saved cannot be read now, for the user: the
  // credential store cannot be reached, did not answer, its unlock was cancelled, or it no longer
  // holds the item. None when no secret was saved (appSecretExpected()), when the cloud document
  // holds its own, while it is still being read, and when it reads. Asks the credential store
  // without waiting for it once the secret was read ahead.
  [[nodiscard]] std::optional<std::string> savedSecretProblem() const;
  // Called on the main thread when secretStoreProblem() appears after a secret was handed over
  // (the desktop's keyring refused it late). One handler; none removes it.
  void setSecretStoreProblemHandler(std::function<void()> handler) {
    credentials_.setUnavailableHandler(std::move(handler));
  }

  // Percent; read as stored (default 65), stored clamped to 0...100.
  [[nodiscard]] double intensity() const;
  void setIntensity(double percent);
  // Panel opacity, clamped to 0.35...1.0 both ways (default 0.94).
  [[nodiscard]] double opacity() const;
  void setOpacity(double opacity);

  [[nodiscard]] DetectionMode detectionMode() const;
  void setDetectionMode(DetectionMode mode);

  [[nodiscard]] bool isAlwaysOnTop() const;
  void setAlwaysOnTop(bool value);
  [[nodiscard]] bool isFloatingVisible() const;
  void setFloatingVisible(bool value);
  [[nodiscard]] bool demoMode() const;
  void setDemoMode(bool value);
  [[nodiscard]] bool broadcastAllChannels() const;
  void setBroadcastAllChannels(bool value);

  // The floating panel's saved rectangle; none when none is saved. Setting none forgets it.
  [[nodiscard]] std::optional<Rect> floatingFrame() const;
  void setFloatingFrame(const std::optional<Rect>& frame);

  // Whether the settings stored so far reached the disk (see SettingsBackend): flush() waits for
  // the writes, writeStatus() does not. A setting whose write failed keeps its value for this run.
  std::optional<std::string> flush() { return defaults_.flush(); }
  [[nodiscard]] SettingsBackend::WriteStatus writeStatus() const { return defaults_.writeStatus(); }
  // What went wrong reading the stored settings at start, or none.
  [[nodiscard]] std::optional<std::string> loadProblem() const { return defaults_.loadProblem(); }

 private:
  void migrate();
  // A flag stored as a boolean, a number (non-zero is true) or a text ("Y", "T" or 1-9 after
  // blanks, a sign and zeros is true); anything else gives the default.
  [[nodiscard]] bool boolValue(std::string_view key, bool defaultValue) const;
  [[nodiscard]] double doubleValue(std::string_view key, double defaultValue) const;
  [[nodiscard]] std::int64_t integerValue(std::string_view key) const;
  // The text of a document stored as bytes; none for any other type.
  [[nodiscard]] std::optional<std::string> document(std::string_view key) const;
  void storeDocument(std::string_view key, const std::string& json);
  // The stored cloud document with its app secret filled in from the credential store.
  [[nodiscard]] std::optional<FeishuConfig> storedFeishu() const;
  void storeFeishu(FeishuConfig config, SecretChange secret);

  SettingsBackend& defaults_;
  CredentialStore& credentials_;
  const FeishuBuiltinTexts builtin_;
};

}  // namespace kadenzo
