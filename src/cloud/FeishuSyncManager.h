#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/FeishuTableClient.h"
#include "models/FeishuConfig.h"
#include "models/Records.h"
#include "runtime/Clock.h"
#include "runtime/MainQueue.h"
#include "runtime/SerialQueue.h"

namespace kadenzo {

class HttpTransport;
class KeyDatabase;
class SettingsStore;

// Keeps the local mirror of the cloud key library (the database's cloud rows) equal to the cloud
// table. Every sync is a full refresh: all rows are fetched through a new FeishuTableClient, then
// written into the mirror, the mirrored rows the cloud no longer holds are deleted, and the
// outcome is recorded in the sync state, all in one write. Nothing of the mirror changes unless
// the whole fetch succeeded and the database took it; a failure (of the fetch, or of the database,
// with its reason) becomes the sync state's error, which stays until a sync succeeds. A record the
// cloud sent is never deleted: one that cannot be read keeps its mirrored row, and the sync says
// how many it skipped and why. The connection test counts the cloud rows and touches neither the
// database nor the sync state. When the app secret the user saved cannot be read now
// (SettingsStore::savedSecretProblem()), a sync or test fails with why, and where to enter the
// secret again, without asking the cloud.
//
// Threads: create, configure, start syncs and tests and destroy on the main thread (the thread of
// `mainQueue`). The network work and the database writes of a sync run on the manager's sync
// worker, a test on its test worker, so a test may run while a sync runs.
//   - onProgress is always called on the main thread (posted by the manager).
//   - onStateChange and onError are called on the sync worker, in the order: progress posted,
//     then onError, then onStateChange; their receiver moves them to its own thread. A sync uses
//     the two callbacks as they were when it was started. onError also receives the warning of a
//     sync that succeeded but skipped records it could not read (how many, and why).
//   - completions of sync() and testConnection() are posted to the main thread.
// Once the manager is destroyed nothing more is called: its destructor abandons the request in
// flight and waits for its workers.
class FeishuSyncManager {
 public:
  // `db`, `settings`, `transport`, `mainQueue` and `clock` must outlive the manager.
  // `clientOptions` are handed to every client (the base address among them).
  FeishuSyncManager(KeyDatabase& db, SettingsStore& settings, HttpTransport& transport,
                    runtime::MainQueue& mainQueue, const runtime::Clock& clock,
                    FeishuTableClient::Options clientOptions = {});
  ~FeishuSyncManager();
  FeishuSyncManager(const FeishuSyncManager&) = delete;
  FeishuSyncManager& operator=(const FeishuSyncManager&) = delete;

  std::function<void(const SyncState&)> onStateChange;
  std::function<void(const std::string&)> onProgress;  // "" clears the line
  std::function<void(const std::string&)> onError;

  // The effective cloud configuration (read from the settings store at creation).
  [[nodiscard]] FeishuConfig config() const;
  // Replaces the configuration and stores it at once in the settings store; the next sync or test
  // uses it, one that runs keeps the configuration it started with.
  void setConfig(const FeishuConfig& config);
  // Replaces the configuration without storing it (its owner has stored it); as setConfig() else.
  void useConfig(const FeishuConfig& config);

  // True while a sync runs.
  [[nodiscard]] bool isSyncing() const { return isSyncing_.load(); }

  // Starts a full sync (the flag changes nothing). When one runs already this one is dropped and
  // reports nothing. `completion` runs on the main thread once the sync has ended, or at once
  // (posted) when it was dropped.
  void sync(bool force, std::function<void()> completion = {});

  // Starts the connection test; `completion` receives the report on the main thread: a line
  // beginning "✅ " with the row count and a hint, or one beginning "❌ " with the failure.
  void testConnection(std::function<void(const std::string& report)> completion);

  // Follows the skipped records on the sync's line when one of them had no usable id.
  static constexpr std::string_view kNotPrunedText = "，有记录没有可用的 record_id，本次不清理已删除的记录";

  // Follows why the app secret the user saved cannot be read now, the failure of a sync or test
  // that therefore asks the cloud nothing.
  static constexpr std::string_view kUnreadableSecretHint = "\n   → 读不到已保存的云端 Secret，请在「高级设置」重新填写";

  // The stored sync state, with a stored count of 0 replaced by the current number of cloud rows.
  // Any thread.
  [[nodiscard]] SyncState currentState() const;

 private:
  void runSync(std::function<void(const SyncState&)> stateChange, std::function<void(const std::string&)> error,
               const std::optional<std::string>& secretProblem);
  std::string runTest(const std::optional<std::string>& secretProblem);
  void publishProgress(const std::string& text);
  // Runs `task` on the main thread unless the manager is gone by then.
  void postToMain(std::function<void()> task);
  [[nodiscard]] FeishuTableClient makeClient(const FeishuConfig& config) const;

  // Immutable after construction.
  KeyDatabase& db_;
  SettingsStore& settings_;
  HttpTransport& transport_;
  runtime::MainQueue& mainQueue_;
  const runtime::Clock& clock_;
  const FeishuTableClient::Options clientOptions_;
  // Tasks posted to the main queue hold it weakly: a task that finds it gone does nothing.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Atomic.
  std::atomic<bool> isSyncing_{false};
  std::atomic<bool> stopping_{false};

  mutable std::mutex configMutex_;  // guards config_
  FeishuConfig config_;

  // Workers; declared last so that they stop before the members above go.
  runtime::SerialQueue syncWorker_{"kadenzo.cloud"};
  runtime::SerialQueue testWorker_{"kadenzo.cloudtest"};
};

}  // namespace kadenzo
