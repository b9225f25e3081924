// Library and cloud actions: manual correction, the record lists, the cloud sync and connection
// test, the mirror's preview and search, the cloud overrides and the stabilizer configuration.

#include "state/AppState.h"

#include <utility>

#include "cloud/FeishuSyncManager.h"
#include "detection/KeyDetectionEngine.h"
#include "models/SongIdentityNormalizer.h"
#include "persistence/SettingsStore.h"
#include "storage/KeyDatabase.h"
#include "state/StateTexts.h"

namespace kadenzo {

void AppState::manuallyCorrect(KeySignature key) {
  const std::optional<SongIdentity> track = *song ? *song : decisionEngine_->track();
  if (!track || !track->hasUsableMetadata()) {
    lastMessage = std::string("当前未识别到歌曲信息，本次更正只对本次播放生效（不会写入本地库）");
  }
  // Stores the record (for a known song) and reports the result, which is applied one turn later.
  if (const std::optional<std::string> failure = decisionEngine_->manualCorrect(key)) {
    const std::string text = "手动更正未能写入本地库（" + *failure + "），本次更正只对本次播放生效";
    lastMessage = text;
    log("⚠️ " + text);
  }
  currentKey = key;
  keySource = KeySource::manual;
  confidence = 1.0;
  refreshLocalStores();
}

void AppState::clearManualRecord(const ManualKeyRecord& record) {
  const KeyDatabase::WriteResult removed = db_.removeManual(record.songKey);
  refreshLocalStores();
  if (removed.failed()) {
    // The record still decides its song: nothing is decided again as if it were gone.
    log("⚠️ 删除手动记录失败（" + (record.title.empty() ? record.songKey : record.title) + "），记录仍然保留：" +
        *removed.error);
    return;
  }
  if (const std::optional<SongIdentity> playing = *song;
      playing && SongIdentityNormalizer::key(playing->title, playing->artist) == record.songKey) {
    // Decided again from scratch: the next tier takes over.
    decisionEngine_->handleTrack(std::nullopt);
    decisionEngine_->handleTrack(playing);
  }
}

void AppState::finishCloudOperation() {
  syncState = syncManager_->currentState();
  // Sets the stored state again; that one remains.
  refreshLocalStores();
}

bool AppState::isAppSecretPending() const { return settings_.appSecretPending(); }

bool AppState::whenAppSecretKnown(std::function<void()> work) {
  if (!settings_.appSecretPending()) {
    work();
    return true;
  }
  // The cloud would be asked with the built-in secret in place of the user's.
  awaitingSecret_.push_back(std::move(work));
  return false;
}

void AppState::appSecretArrived() {
  feishuConfig = settings_.feishuConfig();
  syncManager_->useConfig(*feishuConfig);
  if (bootstrapped_) reportUnreadableSecret();
  for (auto& work : std::exchange(awaitingSecret_, {})) work();
}

void AppState::reportUnreadableSecret() {
  // A secret saved before cannot be read: the cloud is not asked with another one.
  if (const auto problem = settings_.savedSecretProblem()) log("⚠️ " + std::string(texts::kUnreadableSecret) + *problem);
}

void AppState::testCloudConnection(std::function<void(const std::string& report)> completion) {
  whenAppSecretKnown([this, completion = std::move(completion)] {
    syncManager_->testConnection([weak = weak_from_this(), completion](const std::string& report) {
      if (const auto self = weak.lock()) self->finishCloudOperation();
      if (completion) completion(report);
    });
  });
}

void AppState::syncNow(bool force, std::function<void()> completion) {
  const bool started = whenAppSecretKnown([this, force, completion = std::move(completion)] {
    syncManager_->sync(force, [weak = weak_from_this(), completion] {
      if (const auto self = weak.lock()) self->finishCloudOperation();
      if (completion) completion();
    });
  });
  if (!started) syncProgress = std::string("等待系统钥匙环读出云端 Secret…");
}

void AppState::clearCloudCache() {
  const KeyDatabase::WriteResult cleared = db_.clearCloudCache();
  refreshLocalStores();
  syncState = db_.syncState();
  if (cleared.failed()) {
    log("⚠️ 清空云端缓存失败，缓存保持不变：" + *cleared.error);
    return;
  }
  log("已清空云端缓存（手动记录与 AI 缓存保留）");
}

std::vector<CloudSong> AppState::cloudPreview() {
  if (!cloudSearchResults->empty()) return *cloudSearchResults;
  return db_.allCloud(kCloudListLimit);
}

void AppState::searchCloud(const std::string& query) {
  cloudSearchQuery = query;
  cloudSearchResults = db_.searchCloud(query, kCloudListLimit);
}

void AppState::clearAutoCache() {
  const KeyDatabase::WriteResult cleared = db_.clearAutoCache();
  refreshLocalStores();
  if (cleared.failed()) {
    log("⚠️ 清空 AI 自动缓存失败，缓存保持不变：" + *cleared.error);
    return;
  }
  log("已清空 AI 自动缓存（手动记录与云端缓存保留）");
}

FeishuConfig AppState::feishuOverrides() const { return settings_.feishuOverrides(); }

std::optional<std::string> AppState::applyFeishuOverrides(const FeishuConfig& overrides, bool keepStoredSecret) {
  const bool wasPending = settings_.appSecretPending();
  // What is kept holds only what the user changed, written once: a keyring that asks before it
  // stores a secret asks once per save. The manager takes the effective configuration as it is.
  settings_.setFeishuOverrides(overrides, keepStoredSecret ? SettingsStore::SecretChange::keep
                                                           : SettingsStore::SecretChange::store);
  feishuConfig = settings_.feishuConfig();
  syncManager_->useConfig(*feishuConfig);
  std::optional<std::string> failure = settingSavedNow("云端连接设置");
  if (const auto warning = unkeptSecretWarning()) log("⚠️ " + *warning);
  // A new secret replaces the one still being read: what waited for it can go now.
  if (wasPending && !settings_.appSecretPending()) appSecretArrived();
  return failure;
}

std::optional<std::string> AppState::unkeptSecretWarning() const {
  const auto problem = settings_.secretStoreProblem();
  if (!problem || settings_.feishuOverrides().appSecret.empty()) return std::nullopt;
  return std::string(texts::kUnkeptSecret) + *problem;
}

void AppState::updateStabilizerConfig(const StabilizerConfig& config) {
  stabilizerConfig = config;
  settings_.setStabilizerConfig(config);
  settingSavedNow("稳定器参数");
  decisionEngine_->stabilizer().setConfig(config);
  if (decisionEngine_->onStateChange) decisionEngine_->onStateChange(decisionEngine_->snapshot());
  if (const auto engine = std::dynamic_pointer_cast<KeyDetectionEngine>(detector_)) {
    engine->setBand({config.bandLowHz, config.bandHighHz});
  }
  stabilizerSnapshot = decisionEngine_->snapshot().stabilizer;
}

}  // namespace kadenzo
