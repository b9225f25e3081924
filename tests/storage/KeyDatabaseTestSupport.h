#pragma once

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "models/Records.h"

namespace kadenzo::testing {

// Runs SQL on its own connection to the file (to plant rows the database itself would never write,
// or to look at the file from outside); returns SQLite's error text, empty on success.
inline std::string rawSql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  } else {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message ? message : "?";
    sqlite3_free(message);
  }
  sqlite3_close_v2(db);
  return error;
}

// The first column of every row of a query on its own connection.
inline std::vector<std::string> rawColumn(const std::filesystem::path& file, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(s, 0);
        out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close_v2(db);
  return out;
}

// Fault injection: while refusing, every commit of a connection that this process opened after the
// first CommitRefusal was made fails (SQLite rolls the transaction back), through a commit hook
// that SQLite installs on each new connection. The refusal ends with the object.
class CommitRefusal {
 public:
  CommitRefusal() {
    static const int installed = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&installHook));
    (void)installed;
  }
  ~CommitRefusal() {
    refusing().store(false);
    countdown().store(0);
  }
  CommitRefusal(const CommitRefusal&) = delete;
  CommitRefusal& operator=(const CommitRefusal&) = delete;

  void refuse(bool on) { refusing().store(on); }
  // Refuses only the `n`-th commit from now on (1: the next one); 0 refuses none.
  void refuseOnly(int n) { countdown().store(n); }

 private:
  static std::atomic<bool>& refusing() {
    static std::atomic<bool> flag{false};
    return flag;
  }
  static std::atomic<int>& countdown() {
    static std::atomic<int> left{0};
    return left;
  }
  static int refuseWhileSet(void* /*unused*/) {
    if (refusing().load()) return 1;
    int left = countdown().load();
    while (left > 0 && !countdown().compare_exchange_weak(left, left - 1)) {
    }
    return left == 1 ? 1 : 0;
  }
  static int installHook(sqlite3* db, const char** /*error*/, const sqlite3_api_routines* /*api*/) {
    sqlite3_commit_hook(db, &refuseWhileSet, nullptr);
    return SQLITE_OK;
  }
};

// A cloud row with the given song key; name and artist say where it came from.
inline CloudSong cloudRow(std::string id, std::string songKey, std::string songName = "name",
                          std::string artist = "artist", KeySignature key = {PitchClass::D, KeyMode::minor}) {
  return CloudSong{.id = std::move(id),
                   .songName = std::move(songName),
                   .artist = std::move(artist),
                   .key = key,
                   .updatedAt = "1700000000000",
                   .songKey = std::move(songKey)};
}

// `count` rows "<prefix>-<i>" whose keys are far from any short key used in the tests.
inline std::vector<CloudSong> fillerRows(const std::string& prefix, int count, const std::string& namePrefix = "filler") {
  std::vector<CloudSong> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(cloudRow(prefix + "-" + n, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz" + n, namePrefix + " " + n, "band " + n));
  }
  return rows;
}

}  // namespace kadenzo::testing
