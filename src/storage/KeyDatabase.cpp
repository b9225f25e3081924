#include "storage/KeyDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <ctime>
#include <iterator>
#include <memory>
#include <utility>
#include <system_error>

#include "models/SongIdentityNormalizer.h"
#include "models/UnicodeText.h"
#include "runtime/Log.h"

namespace kadenzo {

namespace {

constexpr const char* kLogComponent = "storage";
constexpr const char* kFileName = "kadenzo.sqlite";
constexpr int kBusyTimeoutMs = 2000;

// Every cloud query starts with this column list and a line break; rowToCloud() reads this order.
const std::string kCloudColumns = "SELECT id, song_key, song_name, artist, key_root, scale, updated_at\n";

constexpr const char* kSchema[] = {
    "PRAGMA journal_mode=WAL;",
    "PRAGMA synchronous=NORMAL;",
    "CREATE TABLE IF NOT EXISTS manual_keys ("
    "song_key TEXT PRIMARY KEY, "
    "title TEXT NOT NULL DEFAULT '', "
    "artist TEXT NOT NULL DEFAULT '', "
    "key_root INTEGER NOT NULL, "
    "scale TEXT NOT NULL, "
    "updated_at REAL NOT NULL);",
    "CREATE TABLE IF NOT EXISTS cloud_keys ("
    "id TEXT PRIMARY KEY, "
    "song_key TEXT NOT NULL, "
    "song_name TEXT NOT NULL DEFAULT '', "
    "artist TEXT NOT NULL DEFAULT '', "
    "key_root INTEGER, "
    "scale TEXT, "
    "updated_at TEXT NOT NULL DEFAULT '');",
    "CREATE INDEX IF NOT EXISTS idx_cloud_song_key ON cloud_keys(song_key);",
    "CREATE TABLE IF NOT EXISTS auto_keys ("
    "song_key TEXT PRIMARY KEY, "
    "title TEXT NOT NULL DEFAULT '', "
    "artist TEXT NOT NULL DEFAULT '', "
    "key_root INTEGER NOT NULL, "
    "scale TEXT NOT NULL, "
    "hits INTEGER NOT NULL DEFAULT 1, "
    "updated_at REAL NOT NULL);",
    "CREATE TABLE IF NOT EXISTS sync_state ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), "
    "last_updated_at TEXT, "
    "last_sync_at REAL, "
    "cached_count INTEGER NOT NULL DEFAULT 0, "
    "last_error TEXT);",
    "INSERT OR IGNORE INTO sync_state (id, cached_count) VALUES (1, 0);",
};

constexpr const char* kUpsertManual =
    "INSERT INTO manual_keys (song_key, title, artist, key_root, scale, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(song_key) DO UPDATE SET title = excluded.title, artist = excluded.artist, "
    "key_root = excluded.key_root, scale = excluded.scale, updated_at = excluded.updated_at;";
constexpr const char* kUpsertAuto =
    "INSERT INTO auto_keys (song_key, title, artist, key_root, scale, hits, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?) "
    "ON CONFLICT(song_key) DO UPDATE SET title = excluded.title, artist = excluded.artist, "
    "key_root = excluded.key_root, scale = excluded.scale, hits = auto_keys.hits + 1, "
    "updated_at = excluded.updated_at;";
constexpr const char* kUpsertCloud =
    "INSERT INTO cloud_keys (id, song_key, song_name, artist, key_root, scale, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET song_key = excluded.song_key, song_name = excluded.song_name, "
    "artist = excluded.artist, key_root = excluded.key_root, scale = excluded.scale, "
    "updated_at = excluded.updated_at;";

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Text parameters are bound as copies, so the caller's buffers may go at once.
void bindText(sqlite3_stmt* s, int index, std::string_view text) {
  sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void bindOptionalText(sqlite3_stmt* s, int index, const std::optional<std::string>& text) {
  if (text) {
    bindText(s, index, *text);
  } else {
    sqlite3_bind_null(s, index);
  }
}
void bindKey(sqlite3_stmt* s, int rootIndex, const KeySignature& key) {
  sqlite3_bind_int64(s, rootIndex, key.root.rawValue());
  bindText(s, rootIndex + 1, key.mode.rawValue());
}

// A NULL text reads as the empty text.
std::string_view textView(sqlite3_stmt* s, int column) {
  const auto* bytes = sqlite3_column_text(s, column);
  if (bytes == nullptr) return {};
  return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(s, column))};
}
std::string textAt(sqlite3_stmt* s, int column) { return std::string(textView(s, column)); }
std::optional<std::string> optionalTextAt(sqlite3_stmt* s, int column) {
  if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
  return textAt(s, column);
}

// A root outside 0...11 reads as A (a NULL reads as 0, C); only "Minor" exactly is minor.
KeySignature keyAt(sqlite3_stmt* s, int rootColumn) {
  const PitchClass root = PitchClass::fromRawValue(sqlite3_column_int64(s, rootColumn)).value_or(PitchClass::A);
  const KeyMode mode = textView(s, rootColumn + 1) == "Minor" ? KeyMode::minor : KeyMode::major;
  return {root, mode};
}

runtime::TimePoint timeAt(sqlite3_stmt* s, int column) {
  return runtime::timePointFromSecondsSince1970(sqlite3_column_double(s, column));
}

ManualKeyRecord rowToManual(sqlite3_stmt* s) {
  return {textAt(s, 0), textAt(s, 1), textAt(s, 2), keyAt(s, 3), timeAt(s, 5)};
}

AutoKeyRecord rowToAuto(sqlite3_stmt* s) {
  return {textAt(s, 0), textAt(s, 1), textAt(s, 2), keyAt(s, 3), sqlite3_column_int64(s, 5), timeAt(s, 6)};
}

CloudSong rowToCloud(sqlite3_stmt* s) {
  // Columns: id, song_key, song_name, artist, key_root, scale, updated_at.
  return {.id = textAt(s, 0),
          .songName = textAt(s, 2),
          .artist = textAt(s, 3),
          .key = keyAt(s, 4),
          .updatedAt = textAt(s, 6),
          .songKey = textAt(s, 1)};
}

// A read transaction for the scope: every statement in it reads the same snapshot of the file,
// however other connections write meanwhile. Inside a transaction already (not expected), the
// statements simply belong to that one.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db) {
    began_ = sqlite3_get_autocommit(db_) != 0 && sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ReadTransaction() {
    if (began_ && sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
  bool began_ = false;
};

std::string limitClause(int limit) { return "LIMIT " + std::to_string(std::max(limit, 1)) + ";"; }

// The query as a LIKE pattern that matches it anywhere. A "%" or "_" the user typed keeps its
// LIKE meaning; the text is bound as a parameter, so it never changes the statement itself.
std::string containsPattern(std::string_view text) { return "%" + std::string(text) + "%"; }

// The first row of a lookup by song key, read by `read`; none when there is none or the statement
// could not be prepared.
template <class Reader>
auto firstRow(Statement s, std::string_view songKey, Reader read) -> std::optional<decltype(read(s.get()))> {
  if (!s) return std::nullopt;
  bindText(s.get(), 1, songKey);
  if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  return read(s.get());
}

// Every row of a statement whose parameters are bound, read by `read`.
template <class Reader>
auto allRows(Statement s, Reader read) -> std::vector<decltype(read(s.get()))> {
  std::vector<decltype(read(s.get()))> rows;
  if (!s) return rows;
  while (sqlite3_step(s.get()) == SQLITE_ROW) rows.push_back(read(s.get()));
  return rows;
}

// A connection that passed its check, or why there is none.
struct Connection {
  sqlite3* handle = nullptr;
  std::optional<std::string> failure;
};

// Opens `name` with `flags` (serialized) and checks it. SQLite opens files lazily, so a damaged
// file (or one whose write-ahead files cannot be made) shows up only when it is read: it is read
// here, before anything writes to it, and a broken file is left for the user as it is.
Connection connect(const std::string& name, int flags) {
  sqlite3* connection = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &connection, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  std::optional<std::string> failure;
  // Another connection's write (another process, a backup) holds the file for a moment: wait for
  // it rather than fail with "database is locked".
  if (connection != nullptr) sqlite3_busy_timeout(connection, kBusyTimeoutMs);
  if (rc != SQLITE_OK) {
    failure = connection != nullptr ? std::optional<std::string>(sqlite3_errmsg(connection)) : std::nullopt;
  } else {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection, "PRAGMA quick_check(1);", -1, &raw, nullptr) != SQLITE_OK) {
      failure = sqlite3_errmsg(connection);
    } else {
      Statement check(raw);
      const int step = sqlite3_step(check.get());
      if (step != SQLITE_ROW) {
        failure = sqlite3_errmsg(connection);
      } else if (const std::string verdict = textAt(check.get(), 0); verdict != "ok") {
        failure = verdict;
      }
    }
  }
  if (rc == SQLITE_OK && !failure) return {connection, std::nullopt};
  sqlite3_close_v2(connection);
  return {nullptr, failure ? failure : std::optional<std::string>("unable to open database file")};
}

// SQLite's own files beside a database, named after it.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// What is at `path`, links followed: not_found when nothing is, none when it cannot be looked at
// (SQLite then fails on its own, without waiting).
std::filesystem::file_type fileTypeAt(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::status(path, ec).type();
}

bool somethingAt(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Why the symbolic link at `file` leads to no file (its target or the target's folder missing, a
// loop of links), for the user; none when `file` is no such link. SQLite only says that it cannot
// open the file then.
std::optional<std::string> unresolvedLinkText(const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || ::stat(file.c_str(), &info) == 0) {
    return std::nullopt;
  }
  const int error = errno;
  if (error == ELOOP) return "符号链接无法解析（循环链接或层数过多）";
  if (error != ENOENT && error != ENOTDIR) return std::nullopt;
  // Where the chain of links ends: the first path that is not a link.
  std::filesystem::path at = file;
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(at, ec); ++hops) {
    const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) break;
    at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
  }
  return "符号链接指向的 " + at.string() + " 不存在";
}

// A free name next to `path` to keep it under, saying when it was set aside; free for SQLite's
// files beside it too.
std::filesystem::path asideName(const std::filesystem::path& path, runtime::TimePoint now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string stem = path.string() + ".unreadable-" + stamp;
  const auto taken = [](const std::string& name) {
    return somethingAt(name) || std::any_of(std::begin(kCompanionSuffixes), std::end(kCompanionSuffixes),
                                            [&](const char* suffix) { return somethingAt(name + suffix); });
  };
  std::string aside = stem;
  for (int n = 1; taken(aside); ++n) aside = stem + "-" + std::to_string(n);
  return aside;
}

// The file as a URI that tells SQLite it never changes: read without locks or write-ahead files.
std::string immutableUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : file.string()) {
    if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

KeyDatabase::KeyDatabase(const std::filesystem::path& folder, const runtime::Clock& clock) : clock_(clock) {
  queue_.run([&] { open(folder); });
  // The fuzzy match's copy of the mirror is built in the background, so that opening does not
  // wait for it; a match that comes first builds it itself.
  queue_.async([this] { refreshCloudIndex(); });
}

KeyDatabase::~KeyDatabase() {
  queue_.run([this] {
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
    handle_ = nullptr;
  });
}

const runtime::Clock& KeyDatabase::systemClock() {
  static const runtime::SystemClock clock;
  return clock;
}

void KeyDatabase::open(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  fileURL_ = folder / kFileName;
  if (!setAsideWhatIsNotAFile()) {
    access_ = Access::none;
    return;
  }

  Connection writable = connect(fileURL_->string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (writable.handle != nullptr) {
    handle_ = writable.handle;
    access_ = Access::readWrite;
    if (!migrate()) {
      // Tables that could not be made (no room on the disk) leave the file as good as read-only.
      access_ = Access::readOnly;
      openFailure_ = lastError_;
    }
    return;
  }
  if (writable.failure) lastError_ = writable.failure;
  openFailure_ = unresolvedLinkText(*fileURL_).value_or(lastError_.value_or("无法打开数据库文件"));
  runtime::logError(kLogComponent, "[Kadenzo] SQLite 打开失败：" + lastError_.value_or("-"));

  // Reading may still work: plainly, or, when not even the write-ahead files can be made, as an
  // unchanging file (changes that another process makes meanwhile are then not seen).
  for (const auto& [name, flags] : {std::pair{fileURL_->string(), SQLITE_OPEN_READONLY},
                                    std::pair{immutableUri(*fileURL_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI}}) {
    const Connection readable = connect(name, flags);
    if (readable.handle != nullptr) {
      handle_ = readable.handle;
      access_ = Access::readOnly;
      runtime::logWarning(kLogComponent, "the key database is open for reading only: " + *openFailure_);
      return;
    }
  }
  access_ = Access::none;
}

bool KeyDatabase::setAsideWhatIsNotAFile() {
  using Type = std::filesystem::file_type;
  const std::filesystem::path& file = *fileURL_;
  const runtime::TimePoint now = clock_.now();
  const auto refuse = [&](const std::filesystem::path& path, const std::error_code& error) {
    openFailure_ = path.string() + " 不是普通文件，无法移开：" + error.message();
    runtime::logError(kLogComponent, "the key database's " + path.string() +
                                         " is not a file and could not be moved aside (" + error.message() +
                                         "); the database is not opened");
    return false;
  };
  const auto note = [&](const std::filesystem::path& path, const std::filesystem::path& aside, std::string text) {
    movedAside_.push_back(std::move(text));
    runtime::logWarning(kLogComponent, "the key database's " + path.string() + " is not a file; it was moved to " +
                                           aside.string());
  };

  std::error_code ec;
  const Type type = fileTypeAt(file);
  if (type != Type::not_found && type != Type::none && type != Type::regular) {
    const std::filesystem::path aside = asideName(file, now);
    std::filesystem::rename(file, aside, ec);
    if (ec) return refuse(file, ec);
    // SQLite's files of whatever was there go with it: beside a new, empty database SQLite would
    // delete them.
    for (const char* suffix : kCompanionSuffixes) {
      const std::filesystem::path companion = file.string() + suffix;
      if (somethingAt(companion)) std::filesystem::rename(companion, aside.string() + suffix, ec);
    }
    note(file, aside, "本地曲库文件不是普通文件，已移到 " + aside.string() + " 保留，已新建本地曲库");
  }

  // SQLite names its files after the file that a link in the database's place leads to. A folder
  // there makes it fail at once (as a full disk does); a pipe would hold it up, a device would take
  // its writes nowhere.
  const std::filesystem::path real = std::filesystem::canonical(file, ec);
  const std::filesystem::path base = ec ? file : real;
  for (const char* suffix : kCompanionSuffixes) {
    const std::filesystem::path companion = base.string() + suffix;
    const Type companionType = fileTypeAt(companion);
    if (companionType == Type::not_found || companionType == Type::none || companionType == Type::regular ||
        companionType == Type::directory) {
      continue;
    }
    const std::filesystem::path aside = asideName(companion, now);
    std::filesystem::rename(companion, aside, ec);
    if (ec) return refuse(companion, ec);
    note(companion, aside,
         "本地曲库的附属文件 " + companion.filename().string() + " 不是普通文件，已移到 " + aside.string() + " 保留");
  }
  return true;
}

bool KeyDatabase::ensureWritable() {
  if (access_ == Access::readWrite) return true;
  if (!fileURL_) return false;
  if (!setAsideWhatIsNotAFile()) return false;
  const Connection writable = connect(fileURL_->string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (writable.handle == nullptr) {
    if (writable.failure) {
      lastError_ = writable.failure;
      openFailure_ = unresolvedLinkText(*fileURL_).value_or(*writable.failure);
    }
    return false;
  }
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
  handle_ = writable.handle;
  cloudIndexStamp_.reset();
  if (!migrate()) {
    access_ = Access::readOnly;
    openFailure_ = lastError_;
    return false;
  }
  access_ = Access::readWrite;
  openFailure_.reset();
  runtime::logInfo(kLogComponent, "the key database is open for writing again");
  return true;
}

bool KeyDatabase::migrate() {
  bool all = true;
  for (const char* statement : kSchema) all = execute(statement) && all;
  return all;
}

void KeyDatabase::recordError(std::string message) { lastError_ = std::move(message); }

bool KeyDatabase::execute(const char* sql) {
  if (handle_ == nullptr) return false;
  char* message = nullptr;
  if (sqlite3_exec(handle_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  recordError(message != nullptr ? message : sqlite3_errmsg(handle_));
  sqlite3_free(message);
  return false;
}

sqlite3_stmt* KeyDatabase::prepare(const std::string& sql) {
  if (handle_ == nullptr) return nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    recordError(sqlite3_errmsg(handle_));
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

std::int64_t KeyDatabase::count(std::string_view table) {
  Statement s(prepare("SELECT COUNT(*) FROM " + std::string(table) + ";"));
  if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(s.get(), 0);
}

bool KeyDatabase::commitOrRollBack() {
  if (execute("COMMIT;")) return true;
  // A transaction left open would swallow every later write of this connection.
  if (handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0) execute("ROLLBACK;");
  return false;
}

KeyDatabase::WriteResult KeyDatabase::rollBack() {
  WriteResult failure{0, lastError_.value_or("SQLite error")};
  if (handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0) execute("ROLLBACK;");
  return failure;
}

KeyDatabase::WriteResult KeyDatabase::unavailable() const {
  return WriteResult{0, "数据库不可用：" + openFailure_.value_or(lastError_.value_or("无法打开数据库文件"))};
}

double KeyDatabase::nowSeconds() const { return runtime::secondsSince1970(clock_.now()); }

KeyDatabase::ManualSave KeyDatabase::saveManual(const SongIdentity& song, const KeySignature& key) {
  return queue_.run([&] {
    const double now = nowSeconds();
    ManualSave save{{SongIdentityNormalizer::key(song.title, song.artist), song.title, song.artist, key,
                     runtime::timePointFromSecondsSince1970(now)},
                    std::nullopt};
    if (!ensureWritable()) {
      save.error = unavailable().error;
      return save;
    }
    Statement s(prepare(kUpsertManual));
    if (!s) {
      save.error = lastError_;
      return save;
    }
    bindText(s.get(), 1, save.record.songKey);
    bindText(s.get(), 2, save.record.title);
    bindText(s.get(), 3, save.record.artist);
    bindKey(s.get(), 4, key);
    sqlite3_bind_double(s.get(), 6, now);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
      recordError(sqlite3_errmsg(handle_));
      save.error = lastError_;
    }
    return save;
  });
}

std::optional<ManualKeyRecord> KeyDatabase::manual(std::string_view songKey) {
  return queue_.run([&] {
    return firstRow(Statement(prepare("SELECT song_key, title, artist, key_root, scale, updated_at FROM manual_keys "
                                      "WHERE song_key = ? LIMIT 1;")),
                    songKey, rowToManual);
  });
}

std::vector<ManualKeyRecord> KeyDatabase::allManual() {
  return queue_.run([&] {
    return allRows(Statement(prepare("SELECT song_key, title, artist, key_root, scale, updated_at FROM manual_keys "
                                     "ORDER BY updated_at DESC;")),
                   rowToManual);
  });
}

KeyDatabase::WriteResult KeyDatabase::step(sqlite3_stmt* statement) {
  if (statement == nullptr) return WriteResult{0, lastError_.value_or("SQLite error")};
  if (sqlite3_step(statement) != SQLITE_DONE) {
    recordError(sqlite3_errmsg(handle_));
    return WriteResult{0, lastError_};
  }
  return WriteResult{sqlite3_changes(handle_), std::nullopt};
}

KeyDatabase::WriteResult KeyDatabase::removeManual(std::string_view songKey) {
  return queue_.run([&] {
    if (!ensureWritable()) return unavailable();
    Statement s(prepare("DELETE FROM manual_keys WHERE song_key = ?;"));
    if (s) bindText(s.get(), 1, songKey);
    return step(s.get());
  });
}

KeyDatabase::WriteResult KeyDatabase::saveAuto(const SongIdentity& song, const KeySignature& key) {
  return queue_.run([&] {
    if (!ensureWritable()) return unavailable();
    Statement s(prepare(kUpsertAuto));
    if (s) {
      bindText(s.get(), 1, SongIdentityNormalizer::key(song.title, song.artist));
      bindText(s.get(), 2, song.title);
      bindText(s.get(), 3, song.artist);
      bindKey(s.get(), 4, key);
      sqlite3_bind_double(s.get(), 6, nowSeconds());
    }
    return step(s.get());
  });
}

std::optional<AutoKeyRecord> KeyDatabase::autoRecord(std::string_view songKey) {
  return queue_.run([&] {
    return firstRow(Statement(prepare("SELECT song_key, title, artist, key_root, scale, hits, updated_at FROM auto_keys "
                                      "WHERE song_key = ? LIMIT 1;")),
                    songKey, rowToAuto);
  });
}

std::vector<AutoKeyRecord> KeyDatabase::allAuto() {
  return queue_.run([&] {
    return allRows(Statement(prepare("SELECT song_key, title, artist, key_root, scale, hits, updated_at FROM auto_keys "
                                     "ORDER BY updated_at DESC;")),
                   rowToAuto);
  });
}

KeyDatabase::WriteResult KeyDatabase::clearAutoCache() {
  return queue_.run([&] {
    if (!ensureWritable()) return unavailable();
    if (!execute("DELETE FROM auto_keys;")) return WriteResult{0, lastError_};
    return WriteResult{sqlite3_changes(handle_), std::nullopt};
  });
}

std::optional<CloudSong> KeyDatabase::cloud(std::string_view songKey) {
  return queue_.run([&] {
    return firstRow(Statement(prepare(kCloudColumns + "FROM cloud_keys WHERE song_key = ? LIMIT 1;")), songKey,
                    rowToCloud);
  });
}

std::optional<CloudMatch> KeyDatabase::matchCloud(const SongIdentity& song) {
  const std::string songKey = SongIdentityNormalizer::key(song.title, song.artist);
  if (auto row = cloud(songKey)) return CloudMatch{std::move(*row), CloudMatch::Kind::exact, 0};
  // A row that has title and artist the other way round.
  std::string swapped = SongIdentityNormalizer::key(song.artist, song.title);
  if (swapped != songKey) {
    if (auto row = cloud(swapped)) return CloudMatch{std::move(*row), CloudMatch::Kind::exact, 0};
  }
  return fuzzyCloud(songKey, std::move(swapped));
}

std::optional<CloudMatch> KeyDatabase::fuzzyCloud(std::string_view songKey, std::optional<std::string> alternateKey) {
  return queue_.run([&]() -> std::optional<CloudMatch> {
    std::vector<std::string> candidates;
    if (!songKey.empty()) candidates.emplace_back(songKey);
    if (alternateKey && !alternateKey->empty()) candidates.push_back(std::move(*alternateKey));
    if (candidates.empty() || handle_ == nullptr) return std::nullopt;

    // The freshness check, the match and the row it names all read one snapshot of the file.
    const ReadTransaction snapshot(handle_);
    ensureCloudIndex();
    const auto best = cloudIndex_.closest(candidates);
    if (!best) return std::nullopt;
    Statement s(prepare(kCloudColumns + "FROM cloud_keys WHERE rowid = ?;"));
    if (!s) return std::nullopt;
    sqlite3_bind_int64(s.get(), 1, best->rowId);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return CloudMatch{rowToCloud(s.get()), CloudMatch::Kind::fuzzy, best->distance};
  });
}

class KeyDatabase::MirrorWrite {
 public:
  explicit MirrorWrite(KeyDatabase& db) : db_(db) { ++db_.mirrorWrites_; }
  ~MirrorWrite() { db_.refreshCloudIndex(); }
  MirrorWrite(const MirrorWrite&) = delete;
  MirrorWrite& operator=(const MirrorWrite&) = delete;

 private:
  KeyDatabase& db_;
};

void KeyDatabase::refreshCloudIndex() {
  if (handle_ == nullptr) return;
  const ReadTransaction snapshot(handle_);
  ensureCloudIndex();
}

std::optional<std::int64_t> KeyDatabase::dataVersion() {
  Statement s(prepare("PRAGMA data_version;"));
  if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(s.get(), 0);
}

void KeyDatabase::ensureCloudIndex() {
  const std::optional<std::int64_t> version = dataVersion();
  if (version && cloudIndexStamp_ && cloudIndexStamp_->dataVersion == *version &&
      cloudIndexStamp_->mirrorWrites == mirrorWrites_) {
    return;
  }
  cloudIndexStamp_.reset();
  // The rows the fuzzy match looks at, in the order a plain scan of the table gives them (row id
  // order); NOT INDEXED keeps SQLite from reading the two columns from the song key index instead,
  // which would give them in key order.
  Statement s(prepare("SELECT rowid, song_key FROM cloud_keys NOT INDEXED LIMIT " + std::to_string(kFuzzyScanLimit) +
                      ";"));
  cloudIndex_.beginRebuild();
  int step = SQLITE_DONE;
  if (s) {
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW) {
      cloudIndex_.add(sqlite3_column_int64(s.get(), 0), textView(s.get(), 1));
    }
  }
  cloudIndex_.finishRebuild();
  // A read that stopped early answers this match with the rows it got, and is done again next time.
  if (s && step == SQLITE_DONE && version) cloudIndexStamp_ = CloudIndexStamp{*version, mirrorWrites_};
}

std::vector<CloudSong> KeyDatabase::readCloudRows(const std::string& sql, const std::vector<std::string>& parameters) {
  Statement s(prepare(sql));
  if (s) {
    for (std::size_t i = 0; i < parameters.size(); ++i) bindText(s.get(), static_cast<int>(i) + 1, parameters[i]);
  }
  return allRows(std::move(s), rowToCloud);
}

std::vector<CloudSong> KeyDatabase::allCloud(int limit) {
  return queue_.run([&] {
    return readCloudRows(kCloudColumns + "FROM cloud_keys ORDER BY song_name COLLATE NOCASE " + limitClause(limit), {});
  });
}

std::vector<CloudSong> KeyDatabase::searchCloud(std::string_view query, int limit) {
  const std::string trimmed = text::trimWhitespaceAndNewlines(query);
  if (trimmed.empty()) return allCloud(limit);
  const std::string compact = SongIdentityNormalizer::compact(trimmed);
  // A compact form that is empty gives "%%", which matches every row.
  std::vector<std::string> parameters{containsPattern(trimmed), containsPattern(compact)};
  const std::string sql = kCloudColumns +
                          "FROM cloud_keys\n"
                          "WHERE song_name LIKE ?1 OR artist LIKE ?1 OR song_key LIKE ?2\n"
                          "ORDER BY song_name COLLATE NOCASE " +
                          limitClause(limit);
  return queue_.run([&] { return readCloudRows(sql, parameters); });
}

std::int64_t KeyDatabase::cloudCount() {
  return queue_.run([&] { return count("cloud_keys"); });
}

bool KeyDatabase::upsertRows(const std::vector<CloudSong>& songs) {
  // One statement serves every song.
  Statement s(prepare(kUpsertCloud));
  if (!s) return false;
  for (const CloudSong& song : songs) {
    sqlite3_reset(s.get());
    bindText(s.get(), 1, song.id);
    bindText(s.get(), 2, song.songKey);
    bindText(s.get(), 3, song.songName);
    bindText(s.get(), 4, song.artist);
    bindKey(s.get(), 5, song.key);
    bindText(s.get(), 7, song.updatedAt);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
      recordError(sqlite3_errmsg(handle_));
      return false;
    }
  }
  return true;
}

bool KeyDatabase::collectIDsNotIn(const std::unordered_set<std::string>& keeping, std::vector<std::string>& ids) {
  Statement s(prepare("SELECT id FROM cloud_keys;"));
  if (!s) return false;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(s.get())) == SQLITE_ROW) {
    std::string id = textAt(s.get(), 0);
    if (!keeping.contains(id)) ids.push_back(std::move(id));
  }
  if (step != SQLITE_DONE) {
    recordError(sqlite3_errmsg(handle_));
    return false;
  }
  return true;
}

bool KeyDatabase::deleteRows(const std::vector<std::string>& ids) {
  if (ids.empty()) return true;
  Statement s(prepare("DELETE FROM cloud_keys WHERE id = ?;"));
  if (!s) return false;
  for (const std::string& id : ids) {
    sqlite3_reset(s.get());
    bindText(s.get(), 1, id);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
      recordError(sqlite3_errmsg(handle_));
      return false;
    }
  }
  return true;
}

KeyDatabase::WriteResult KeyDatabase::upsertCloud(const std::vector<CloudSong>& songs) {
  return queue_.run([&]() -> WriteResult {
    if (!ensureWritable()) return unavailable();
    const MirrorWrite mirrorWrite(*this);
    if (!execute("BEGIN IMMEDIATE;")) return rollBack();
    if (!upsertRows(songs)) return rollBack();
    if (!commitOrRollBack()) return WriteResult{0, lastError_.value_or("COMMIT failed")};
    return WriteResult{static_cast<int>(songs.size()), std::nullopt};
  });
}

KeyDatabase::WriteResult KeyDatabase::pruneCloud(const std::unordered_set<std::string>& keeping) {
  return queue_.run([&]() -> WriteResult {
    if (!ensureWritable()) return unavailable();
    std::vector<std::string> doomed;
    if (!collectIDsNotIn(keeping, doomed)) return WriteResult{0, lastError_};
    if (doomed.empty()) return WriteResult{};
    const MirrorWrite mirrorWrite(*this);
    if (!execute("BEGIN IMMEDIATE;")) return rollBack();
    if (!deleteRows(doomed)) return rollBack();
    if (!commitOrRollBack()) return WriteResult{0, lastError_.value_or("COMMIT failed")};
    return WriteResult{static_cast<int>(doomed.size()), std::nullopt};
  });
}

KeyDatabase::SyncWrite KeyDatabase::writeCloudSync(const std::vector<CloudSong>& songs,
                                                   const std::unordered_set<std::string>& keeping, bool prune) {
  return queue_.run([&]() -> SyncWrite {
    if (!ensureWritable()) return SyncWrite{0, 0, unavailable().error};
    const MirrorWrite mirrorWrite(*this);
    const auto failed = [this] { return SyncWrite{0, 0, rollBack().error}; };
    // The ids to delete are read inside the transaction, so that a write of another connection
    // cannot come between the reading and the deleting.
    if (!execute("BEGIN IMMEDIATE;")) return failed();
    if (!upsertRows(songs)) return failed();
    std::vector<std::string> doomed;
    if (prune && (!collectIDsNotIn(keeping, doomed) || !deleteRows(doomed))) return failed();
    if (writeSyncState(std::nullopt, std::nullopt, nowSeconds()).failed()) return failed();
    if (!commitOrRollBack()) return SyncWrite{0, 0, lastError_.value_or("COMMIT failed")};
    unsavedSyncState_.reset();
    return SyncWrite{static_cast<int>(songs.size()), static_cast<int>(doomed.size()), std::nullopt};
  });
}

KeyDatabase::WriteResult KeyDatabase::clearCloudCache() {
  return queue_.run([&]() -> WriteResult {
    if (!ensureWritable()) return unavailable();
    const MirrorWrite mirrorWrite(*this);
    if (!execute("BEGIN IMMEDIATE;")) return rollBack();
    if (!execute("DELETE FROM cloud_keys;")) return rollBack();
    const int deleted = sqlite3_changes(handle_);
    if (!execute("UPDATE sync_state SET last_updated_at = NULL, cached_count = 0 WHERE id = 1;")) return rollBack();
    if (!commitOrRollBack()) return WriteResult{0, lastError_.value_or("COMMIT failed")};
    if (unsavedSyncState_) {
      unsavedSyncState_->lastUpdatedAt.reset();
      unsavedSyncState_->cachedCount = 0;
    }
    return WriteResult{deleted, std::nullopt};
  });
}

SyncState KeyDatabase::readSyncState() {
  Statement s(prepare("SELECT last_updated_at, last_sync_at, cached_count, last_error FROM sync_state WHERE id = 1;"));
  if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return SyncState::empty;
  SyncState state;
  state.lastUpdatedAt = optionalTextAt(s.get(), 0);
  if (sqlite3_column_type(s.get(), 1) != SQLITE_NULL) state.lastSyncAt = timeAt(s.get(), 1);
  state.cachedCount = sqlite3_column_int64(s.get(), 2);
  state.lastError = optionalTextAt(s.get(), 3);
  return state;
}

SyncState KeyDatabase::syncState() {
  return queue_.run([&] { return unsavedSyncState_ ? *unsavedSyncState_ : readSyncState(); });
}

KeyDatabase::WriteResult KeyDatabase::writeSyncState(const std::optional<std::string>& lastUpdatedAt,
                                                     const std::optional<std::string>& lastError, double nowSeconds) {
  Statement s(prepare("UPDATE sync_state SET last_updated_at = COALESCE(?, last_updated_at), last_sync_at = ?, "
                      "cached_count = (SELECT COUNT(*) FROM cloud_keys), last_error = ? WHERE id = 1;"));
  if (s) {
    bindOptionalText(s.get(), 1, lastUpdatedAt);
    sqlite3_bind_double(s.get(), 2, nowSeconds);
    bindOptionalText(s.get(), 3, lastError);
  }
  return step(s.get());
}

KeyDatabase::WriteResult KeyDatabase::saveSyncState(std::optional<std::string> lastUpdatedAt,
                                                    std::optional<std::string> lastError) {
  return queue_.run([&] {
    const double now = nowSeconds();
    const WriteResult result = ensureWritable() ? writeSyncState(lastUpdatedAt, lastError, now) : unavailable();
    if (!result.failed()) {
      unsavedSyncState_.reset();
      return result;
    }
    // What the state would have been, kept in memory: an older sync must not read as this one, and
    // without any connection an attempt must not read as no sync at all.
    SyncState attempted = unsavedSyncState_ ? *unsavedSyncState_ : readSyncState();
    if (lastUpdatedAt) attempted.lastUpdatedAt = lastUpdatedAt;
    attempted.lastSyncAt = runtime::timePointFromSecondsSince1970(now);
    attempted.cachedCount = count("cloud_keys");
    attempted.lastError = lastError ? lastError : "同步状态未能写入本地数据库：" + *result.error;
    unsavedSyncState_ = std::move(attempted);
    return result;
  });
}

KeyDatabase::Availability KeyDatabase::availability() {
  return queue_.run([&] {
    return Availability{access_, access_ == Access::readWrite ? std::nullopt : openFailure_};
  });
}

std::vector<std::string> KeyDatabase::movedAside() {
  return queue_.run([&] { return movedAside_; });
}

std::optional<std::string> KeyDatabase::lastError() {
  return queue_.run([&] { return lastError_; });
}

}  // namespace kadenzo
