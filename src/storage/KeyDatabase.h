#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "models/KeySignature.h"
#include "models/Records.h"
#include "models/SongIdentity.h"
#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"
#include "storage/CloudKeyIndex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kadenzo {

// The local key database: one SQLite file ("kadenzo.sqlite") holding the manual key corrections
// (`manual_keys`), the mirror of the cloud key library (`cloud_keys`), the keys settled by live
// analysis (`auto_keys`) and the bookkeeping of the last cloud sync (`sync_state`).
//
// Threads: every public operation may be called from any thread. Each one runs its whole body on
// the database's own serial queue and the caller waits for it (lookups from the main thread wait
// behind a sync's bulk write). Operations are ordered; matchCloud() takes up to three turns on the
// queue, so a sync's writes may land between its steps.
//
// The fuzzy match reads the song keys of the mirror from a copy in memory (about 8 MB for 50,000
// rows), never a stale one: the copy is built on the queue in the background after opening, and
// refreshed by every write of the mirror through this object before the write returns; a commit by
// any other connection (another process writing the file) is noticed by the next match, which then
// refreshes the copy before it answers.
//
// A write that finds the file locked by another connection's write waits for it (up to about 2 s)
// before it fails.
//
// Failures: nothing is thrown. A failed SQLite call leaves its message in lastError() and the
// operation returns its empty result (none, an empty list, 0, false); the writes whose callers
// must know (manual corrections and the mirror's bulk writes) return the failure with its reason.
// When the file cannot be opened for writing (a full disk leaves no room for the write-ahead files,
// for example) it is opened read-only where that works, so that stored keys still answer; every
// write then first tries to open it for writing again. When it cannot be opened at all, or is not a
// sound SQLite database, no connection is kept: every operation returns its empty result or failure
// without touching the file, and the file is left as it was. availability() says which and why (of
// a symbolic link that leads to no file: where it leads, or that it loops).
//
// Something other than a file in the database's place (a named pipe, a device, a folder) is never
// handed to SQLite, which would wait on a pipe for good: it is moved aside under a time-stamped name
// next to it (with SQLite's own files beside it) and a new database is made. A pipe or a device in
// the place of one of SQLite's own files ("-journal", "-wal", "-shm") is moved aside the same way
// and the database opened as it is. movedAside() says what was moved. When it cannot be moved, the
// database is not opened (availability() says why), and every write tries again.
class KeyDatabase {
 public:
  // The outcome of a write. When it failed, `error` holds the database's reason and nothing of the
  // write was kept.
  struct WriteResult {
    int rows = 0;  // rows written or deleted
    std::optional<std::string> error;

    [[nodiscard]] bool failed() const { return error.has_value(); }
    // True for a write that succeeded with exactly `count` rows.
    friend bool operator==(const WriteResult& result, int count) { return !result.error && result.rows == count; }
  };
  // How the file could be opened: for reading and writing, for reading only, or not at all.
  enum class Access { readWrite, readOnly, none };
  struct Availability {
    Access access = Access::readWrite;
    // Why it could not be opened for writing; none with readWrite.
    std::optional<std::string> reason;
    friend bool operator==(const Availability&, const Availability&) = default;
  };
  // A manual correction as stored (also when it could not be), and the failure when it was not.
  struct ManualSave {
    ManualKeyRecord record;
    std::optional<std::string> error;
  };

  // Opens (or creates) "kadenzo.sqlite" in `folder` (the application's composition root chooses
  // it), creating missing folders, and makes sure every table exists. Times written to the
  // database come from `clock`, which must outlive the database.
  explicit KeyDatabase(const std::filesystem::path& folder, const runtime::Clock& clock = systemClock());
  // Closes the connection after the queued work is done.
  ~KeyDatabase();
  KeyDatabase(const KeyDatabase&) = delete;
  KeyDatabase& operator=(const KeyDatabase&) = delete;

  // Manual corrections. saveManual() stores the song's key under the song key of its title and
  // artist (replacing an older correction) and returns the record, with the reason when it could
  // not be written.
  ManualSave saveManual(const SongIdentity& song, const KeySignature& key);
  [[nodiscard]] std::optional<ManualKeyRecord> manual(std::string_view songKey);
  // Newest first.
  [[nodiscard]] std::vector<ManualKeyRecord> allManual();
  // The result counts the rows that went (0 for an unknown song key).
  WriteResult removeManual(std::string_view songKey);

  // Keys settled by analysis: the first save of a song counts 1 hit, every later one adds 1.
  WriteResult saveAuto(const SongIdentity& song, const KeySignature& key);
  [[nodiscard]] std::optional<AutoKeyRecord> autoRecord(std::string_view songKey);
  // Newest first.
  [[nodiscard]] std::vector<AutoKeyRecord> allAuto();
  WriteResult clearAutoCache();

  // The cloud mirror. cloud() is an exact lookup by song key. matchCloud() tries the song key,
  // then the key with title and artist swapped, then the fuzzy scan.
  [[nodiscard]] std::optional<CloudSong> cloud(std::string_view songKey);
  [[nodiscard]] std::optional<CloudMatch> matchCloud(const SongIdentity& song);
  // The closest row by edit distance to `songKey` or `alternateKey` among the first 50,000 rows
  // in storage order, within the accepted distance for the key's length; the earlier row wins a tie.
  [[nodiscard]] std::optional<CloudMatch> fuzzyCloud(std::string_view songKey,
                                                     std::optional<std::string> alternateKey);
  // Rows by song name (ASCII letters without regard to case); at least one row is asked for.
  [[nodiscard]] std::vector<CloudSong> allCloud(int limit);
  // Rows whose song name or artist contains the trimmed query, or whose song key contains its
  // compact form, compared with LIKE: a "%" or "_" in the query keeps its wildcard meaning, and "\"
  // is an ordinary character. A blank query gives allCloud(limit).
  [[nodiscard]] std::vector<CloudSong> searchCloud(std::string_view query, int limit);
  [[nodiscard]] std::int64_t cloudCount();
  // Inserts or replaces every song by its id in one transaction; the result counts the rows
  // written. All or nothing: when any step fails (also the commit), nothing is kept and the
  // result says why. Another process sees either none or all of them.
  WriteResult upsertCloud(const std::vector<CloudSong>& songs);
  // Deletes every row whose id is not in `keeping`, in one transaction; the result counts the rows
  // that went. All or nothing, like upsertCloud().
  WriteResult pruneCloud(const std::unordered_set<std::string>& keeping);
  // Empties the mirror and resets the stored marker and count (the last sync time and error stay),
  // in one transaction: all or nothing.
  WriteResult clearCloudCache();

  // The outcome of writing a sync: the rows written and deleted, or, when it failed, why.
  struct SyncWrite {
    int updated = 0;
    int pruned = 0;
    std::optional<std::string> error;

    [[nodiscard]] bool failed() const { return error.has_value(); }
  };
  // Writes a successful sync as one transaction: inserts or replaces every song by its id, deletes
  // every row whose id is not in `keeping` (only when `prune`), and records the sync in the sync
  // state (now, the number of rows, no error; the stored marker stays). All or nothing: when any
  // step fails (also the commit, or a wait for another connection's write that runs out), the
  // file keeps neither the rows, nor the deletions, nor the state.
  SyncWrite writeCloudSync(const std::vector<CloudSong>& songs, const std::unordered_set<std::string>& keeping,
                           bool prune);

  // The stored sync state, SyncState::empty when there is none. After a sync state that could not
  // be written (also to a file that could not be opened at all): the state of that attempt, with
  // the reason it was not stored as its error when it had none (so that an older successful sync
  // never reads as the latest, and an attempt never as no sync at all), until a later write of
  // the state succeeds.
  [[nodiscard]] SyncState syncState();
  // Records a sync attempt now: the marker when one is given (else the stored one stays), the
  // current number of cloud rows, and the error (none after a successful sync).
  WriteResult saveSyncState(std::optional<std::string> lastUpdatedAt, std::optional<std::string> lastError);

  [[nodiscard]] Availability availability();
  // What was moved aside because it was not a file, for the user: one text per path.
  [[nodiscard]] std::vector<std::string> movedAside();

  // The message of the newest SQLite failure, for diagnosis only.
  [[nodiscard]] std::optional<std::string> lastError();
  // The database file that was opened.
  [[nodiscard]] const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

  // Rows the fuzzy scan looks at, at most.
  static constexpr int kFuzzyScanLimit = 50000;

 private:
  static const runtime::Clock& systemClock();

  void open(const std::filesystem::path& folder);
  // Before SQLite opens the file: moves aside what is in the database's place, or in the place of
  // one of SQLite's own files, and is not a file. False, with the reason in openFailure_, when such
  // a thing is still there (the file must not be opened then).
  bool setAsideWhatIsNotAFile();
  // Opens the file for writing when the connection is read-only or missing; true when it is
  // writable. Every write starts with it.
  bool ensureWritable();
  bool migrate();
  bool execute(const char* sql);
  [[nodiscard]] sqlite3_stmt* prepare(const std::string& sql);
  [[nodiscard]] std::int64_t count(std::string_view table);
  // Steps a prepared write (none: it could not be prepared) and counts the rows it changed.
  WriteResult step(sqlite3_stmt* statement);
  // Steps of the mirror's bulk writes, run inside the caller's transaction; false (with lastError
  // set) when one fails. upsertRows() inserts or replaces every song; collectIDsNotIn() reads the
  // ids of the rows that are not in `keeping`; deleteRows() deletes the rows with those ids.
  bool upsertRows(const std::vector<CloudSong>& songs);
  bool collectIDsNotIn(const std::unordered_set<std::string>& keeping, std::vector<std::string>& ids);
  bool deleteRows(const std::vector<std::string>& ids);
  // The update of the sync state row (see saveSyncState()), as of `nowSeconds`.
  WriteResult writeSyncState(const std::optional<std::string>& lastUpdatedAt, const std::optional<std::string>& lastError,
                             double nowSeconds);
  [[nodiscard]] SyncState readSyncState();
  // Ends a bulk write: commits, or rolls back when the commit fails; false when nothing was kept.
  bool commitOrRollBack();
  // Rolls back the open bulk write and returns its failure with the newest SQLite message.
  WriteResult rollBack();
  // The failure of a write on a database that has no connection.
  [[nodiscard]] WriteResult unavailable() const;
  [[nodiscard]] double nowSeconds() const;
  [[nodiscard]] std::vector<CloudSong> readCloudRows(const std::string& sql,
                                                     const std::vector<std::string>& parameters);
  void recordError(std::string message);

  // The in-memory copy of the mirror's keys for the fuzzy match. A MirrorWrite spans a write of the
  // mirror: it counts the write and, once the write is over (kept or not), refreshes the copy
  // before the operation returns, so that a match right after a sync finds it current.
  class MirrorWrite;
  void refreshCloudIndex();
  // Within a read transaction: rebuilds the copy unless it is current for that snapshot.
  void ensureCloudIndex();
  [[nodiscard]] std::optional<std::int64_t> dataVersion();

  // Immutable after construction.
  const runtime::Clock& clock_;
  std::optional<std::filesystem::path> fileURL_;

  // Queue only (also during construction, before any caller can reach the queue).
  sqlite3* handle_ = nullptr;
  Access access_ = Access::none;
  // Why the file could not be opened for writing.
  std::optional<std::string> openFailure_;
  // What setAsideWhatIsNotAFile() moved, for the user.
  std::vector<std::string> movedAside_;
  std::optional<std::string> lastError_;
  // The sync state of the newest attempt whose write failed.
  std::optional<SyncState> unsavedSyncState_;
  // The copy is current while the connection's data version (which moves with every commit of
  // another connection) and the count of this object's writes of the mirror are those it was
  // built at.
  struct CloudIndexStamp {
    std::int64_t dataVersion = 0;
    std::uint64_t mirrorWrites = 0;
  };
  CloudKeyIndex cloudIndex_;
  std::optional<CloudIndexStamp> cloudIndexStamp_;
  std::uint64_t mirrorWrites_ = 0;

  // Declared last: destroyed (and drained) first.
  runtime::SerialQueue queue_{"kadenzo.sqlite"};
};

}  // namespace kadenzo
