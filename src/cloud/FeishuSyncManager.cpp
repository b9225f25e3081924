#include "cloud/FeishuSyncManager.h"

#include <exception>
#include <unordered_set>
#include <vector>

#include "models/UnicodeText.h"
#include "persistence/SettingsStore.h"
#include "storage/KeyDatabase.h"

namespace kadenzo {

namespace {

bool hasLink(const FeishuConfig& config) { return !text::trimWhitespaceAndNewlines(config.link).empty(); }

// The failure of a sync or test that does not ask the cloud: the app secret the user saved cannot
// be read now, and any other secret would be refused.
std::string unreadableSecretFailure(const std::string& secretProblem) {
  return secretProblem + std::string(FeishuSyncManager::kUnreadableSecretHint);
}

}  // namespace

FeishuSyncManager::FeishuSyncManager(KeyDatabase& db, SettingsStore& settings, HttpTransport& transport,
                                     runtime::MainQueue& mainQueue, const runtime::Clock& clock,
                                     FeishuTableClient::Options clientOptions)
    : db_(db),
      settings_(settings),
      transport_(transport),
      mainQueue_(mainQueue),
      clock_(clock),
      clientOptions_(std::move(clientOptions)),
      config_(settings.feishuConfig()) {}

FeishuSyncManager::~FeishuSyncManager() {
  // Abandon the request in flight so that the workers end promptly; a sync that was cancelled
  // writes nothing.
  stopping_.store(true);
  syncWorker_.shutdown();
  testWorker_.shutdown();
}

FeishuConfig FeishuSyncManager::config() const {
  std::lock_guard lock(configMutex_);
  return config_;
}

void FeishuSyncManager::setConfig(const FeishuConfig& config) {
  useConfig(config);
  settings_.setFeishuConfig(config);
}

void FeishuSyncManager::useConfig(const FeishuConfig& config) {
  std::lock_guard lock(configMutex_);
  config_ = config;
}

SyncState FeishuSyncManager::currentState() const {
  SyncState state = db_.syncState();
  if (state.cachedCount == 0) state.cachedCount = db_.cloudCount();
  return state;
}

FeishuTableClient FeishuSyncManager::makeClient(const FeishuConfig& config) const {
  FeishuTableClient::Options options = clientOptions_;
  options.cancelled = &stopping_;
  return FeishuTableClient(config, transport_, clock_, options);
}

void FeishuSyncManager::postToMain(std::function<void()> task) {
  mainQueue_.post([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

void FeishuSyncManager::publishProgress(const std::string& text) {
  postToMain([this, text] {
    if (onProgress) onProgress(text);
  });
}

void FeishuSyncManager::sync(bool /*force: every sync is a full refresh*/, std::function<void()> completion) {
  bool expected = false;
  if (!isSyncing_.compare_exchange_strong(expected, true)) {
    if (completion) postToMain(std::move(completion));
    return;
  }
  // The credential store is asked here, on the main thread.
  syncWorker_.async([this, stateChange = onStateChange, error = onError, completion = std::move(completion),
                     secretProblem = settings_.savedSecretProblem()] {
    runSync(stateChange, error, secretProblem);
    isSyncing_.store(false);
    if (completion) postToMain(completion);
  });
}

void FeishuSyncManager::runSync(std::function<void(const SyncState&)> stateChange,
                                std::function<void(const std::string&)> error,
                                const std::optional<std::string>& secretProblem) {
  publishProgress("准备同步…");
  const FeishuConfig config = this->config();
  if (!hasLink(config)) {
    db_.saveSyncState(std::nullopt, std::string("还没配置云端曲库"));
    publishProgress("");
    if (stateChange) stateChange(currentState());
    return;
  }

  const auto fail = [&](const std::string& text) {
    db_.saveSyncState(std::nullopt, text);
    publishProgress("");
    if (error) error("云端同步失败：" + text);
    if (stateChange) stateChange(currentState());
  };
  if (secretProblem) return fail(unreadableSecretFailure(*secretProblem));

  publishProgress("正在读取云端曲库…");
  FeishuTableClient::Fetch fetched;
  try {
    fetched = makeClient(config).fetchAll();
  } catch (...) {
    if (stopping_.load()) return;  // shutting down: the abandoned request is no failure to record
    return fail(FeishuTableClient::describe(std::current_exception()));
  }

  // Every record the cloud sent stays in the mirror: the rows read are written, and the rows of
  // records that could not be read keep what the mirror holds for them. A record without a usable
  // id may be any mirrored row, so with one of those nothing is pruned.
  std::unordered_set<std::string> keeping;
  keeping.reserve(fetched.rows.size() + fetched.unreadableIDs.size());
  for (const CloudSong& row : fetched.rows) keeping.insert(row.id);
  for (std::string& id : fetched.unreadableIDs) keeping.insert(std::move(id));
  const bool prune = fetched.withoutUsableID == 0;
  // The rows, the pruning and the sync state are one write. A database that refuses it ends the
  // sync as a failure, recorded like any other: the mirror stays as it was, and the failure
  // becomes the sync state. A database that refuses that write too holds the state for this run,
  // so the failure still shows until a sync succeeds.
  const KeyDatabase::SyncWrite written = db_.writeCloudSync(fetched.rows, keeping, prune);
  if (written.failed()) {
    const std::string text = "写入本地数据库失败（" + *written.error + "）";
    db_.saveSyncState(std::nullopt, text);
    publishProgress("");
    if (error) error("云端同步失败：" + text);
    if (stateChange) stateChange(currentState());
    return;
  }

  std::string skipped;
  if (fetched.skippedCount() > 0) {
    skipped = "跳过 " + std::to_string(fetched.skippedCount()) + " 条无法读取的记录（" + fetched.skippedText() + "）";
    if (!prune) skipped += std::string(kNotPrunedText);
  }
  std::string line = "同步完成：云端 " + std::to_string(fetched.received) + " 条，本地更新 " +
                     std::to_string(written.updated) + " 条";
  if (!skipped.empty()) line += "，" + skipped;
  if (written.pruned >= 1) line += "，清理 " + std::to_string(written.pruned) + " 条已删除";
  publishProgress(line);
  // Skipped records are a warning for the log: the sync itself succeeded.
  if (!skipped.empty() && error) error("云端同步" + skipped);
  if (stateChange) stateChange(currentState());
}

void FeishuSyncManager::testConnection(std::function<void(const std::string& report)> completion) {
  testWorker_.async([this, completion = std::move(completion), secretProblem = settings_.savedSecretProblem()] {
    std::string report = runTest(secretProblem);
    if (completion) postToMain([completion, report = std::move(report)] { completion(report); });
  });
}

std::string FeishuSyncManager::runTest(const std::optional<std::string>& secretProblem) {
  const FeishuConfig config = this->config();
  if (!hasLink(config)) return "❌ 还没填表格链接";
  if (secretProblem) return "❌ 云端曲库：" + unreadableSecretFailure(*secretProblem);
  try {
    const std::int64_t n = makeClient(config).count();
    const std::string count = std::to_string(n);
    std::string report = "✅ 云端曲库：连接正常，可读 " + count + " 条\n";
    if (n != 0) {
      report += "   去「同步 → 全量刷新」，把这 " + count + " 条缓存到本地。";
    } else {
      report += "   表是空的 —— 配置没问题，在表格里填入歌名、歌手和调即可。";
    }
    return report;
  } catch (...) {
    return "❌ 云端曲库：" + FeishuTableClient::describe(std::current_exception());
  }
}

}  // namespace kadenzo
