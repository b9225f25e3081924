#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/Records.h"

// Texts of the cloud library page, as pure functions of the state's values (no Qt), so tests
// reach them without a window.
namespace kadenzo::ui::texts {

// The connection counts as made when the last sync left no error and a sync has happened.
[[nodiscard]] bool isConnected(const SyncState& state);
// "已连接" or "未同步".
[[nodiscard]] std::string connectionText(bool connected);
// What the time of the sync state is: "上次同步" after a sync that succeeded, "上次尝试" after one
// that failed (the time is that of the failed attempt).
[[nodiscard]] std::string lastSyncLabel(const SyncState& state);
// "测试中…" while a test runs, "等待钥匙环…" while it waits for the desktop's keyring to give the
// saved secret, otherwise "测试连接".
[[nodiscard]] std::string testButtonText(bool testing, bool waitingForKeyring = false);
// "缓存 N 条"; "本地曲库无法打开" when the library cannot be opened (there is no count to show).
[[nodiscard]] std::string cachedCountText(std::int64_t count, bool libraryOpens);
// "共 N 条".
[[nodiscard]] std::string totalText(std::int64_t count);
// "×N".
[[nodiscard]] std::string hitsText(std::int64_t hits);
// A text from the cloud table on one line: each run of blanks that holds a line break becomes one
// blank.
[[nodiscard]] std::string oneLine(std::string_view text);
// A record's title, or its song key when the title is empty.
[[nodiscard]] std::string recordTitle(std::string_view title, std::string_view songKey);

// The update time of a cloud row from its `updatedAt` text, as "MM-dd HH:mm" in the local time
// zone. The whole text must be a decimal number (no blanks, nothing else) greater than 0; a number
// above 1e12 counts as milliseconds since 1970, any other as seconds. Anything else gives "—".
// Number parsing ignores the process locale.
[[nodiscard]] std::string cloudTime(std::string_view updatedAt);

}  // namespace kadenzo::ui::texts
