// A program that writes cloud rows into a key database and, when asked, stops for good in the
// middle of the write, so that a test can kill it there.
//
//   storage_upsert_child <folder> <name prefix> <row count> [<stop after this many rows>]
//
// Rows are "row-0" ... "row-<count-1>" with song names "<prefix> <i>". When stopping, it prints
// "stopped" on standard output inside the transaction and waits to be killed.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/KeyDatabase.h"
#include "storage/KeyDatabaseTestSupport.h"

namespace {

long stopAfter = -1;
long changedRows = 0;

void onRowChanged(void*, int, const char*, const char* table, sqlite3_int64) {
  if (std::string(table) != "cloud_keys" || ++changedRows != stopAfter) return;
  std::puts("stopped");
  std::fflush(stdout);
  for (;;) pause();
}

// Installed on every connection this process opens.
int installHook(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_update_hook(db, onRowChanged, nullptr);
  return SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: storage_upsert_child <folder> <name prefix> <row count> [<stop after>]\n", stderr);
    return 2;
  }
  const int count = std::atoi(argv[3]);
  if (argc > 4) stopAfter = std::atol(argv[4]);
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(installHook));

  kadenzo::KeyDatabase db{std::filesystem::path(argv[1])};
  std::vector<kadenzo::CloudSong> rows;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(kadenzo::testing::cloudRow("row-" + n, "key" + n, std::string(argv[2]) + " " + n));
  }
  const int written = db.upsertCloud(rows).rows;
  std::printf("written %d\n", written);
  return written == count ? 0 : 1;
}
