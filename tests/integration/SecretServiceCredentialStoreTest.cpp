#include "platform/linux/SecretServiceCredentialStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "runtime/EventLoop.h"
#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "support/DBusSession.h"
#include "support/FileText.h"
#include "support/KeyringDaemon.h"
#include "support/LogCapture.h"
#include "support/SecretServiceStandIn.h"
#include "support/TempDir.h"

namespace kadenzo::platform {
namespace {

constexpr std::string_view kItem = SettingsKeys::appSecretItem;

// True when some file under `folder` holds `text` as it is.
bool anyFileContains(const std::filesystem::path& folder, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    if (testing::fileText(entry.path()).find(text) != std::string::npos) return true;
  }
  return false;
}

// What `store` gives for `item` once the keyring has answered (read() itself never waits for it).
std::optional<std::string> readOnceAnswered(SecretServiceCredentialStore& store, runtime::EventLoop& loop,
                                            std::string_view item) {
  bool answered = false;
  store.readAhead(item, [&] { answered = true; });
  EXPECT_TRUE(loop.runUntil([&] { return answered; }, std::chrono::seconds(30)));
  return store.read(item);
}

// A private session bus with a GNOME Keyring daemon on it, shared by the tests of this suite (the
// Secret Service client keeps its bus connection for the life of the process).
class SecretServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    bus = testing::DBusSession::start(&error);
    if (bus) keyring = testing::KeyringDaemon::start(*bus, &error);
    if (!keyring) setUpError = error;
    if (bus) bus->exportAddress();
  }
  static void TearDownTestSuite() {
    keyring.reset();
    bus.reset();
    setUpError.reset();
  }
  void SetUp() override { ASSERT_FALSE(setUpError) << *setUpError; }
  void TearDown() override {
    SecretServiceCredentialStore store(loop);
    store.remove(kItem);
    EXPECT_TRUE(settle(store));
  }

  // Runs the main queue until the store's writes have come back.
  bool settle(const SecretServiceCredentialStore& store) {
    return loop.runUntil([&] { return store.pendingWrites() == 0; }, std::chrono::seconds(30));
  }

  runtime::EventLoop loop;

  static inline std::unique_ptr<testing::DBusSession> bus;
  static inline std::unique_ptr<testing::KeyringDaemon> keyring;
  static inline std::optional<std::string> setUpError;
};

TEST_F(SecretServiceTest, SecretsAreStoredReplacedAndRemovedInTheKeyring) {
  testing::LogCapture log;
  SecretServiceCredentialStore store(loop);
  EXPECT_EQ(store.read(kItem), std::nullopt);
  store.store(kItem, "FirstSecretValue0123");
  store.store(kItem, "SecondSecretValue456");
  EXPECT_EQ(store.read(kItem), "SecondSecretValue456") << "a read after a write does not wait for the service";
  ASSERT_TRUE(settle(store));
  EXPECT_FALSE(store.isInMemoryOnly()) << keyring->logText();
  EXPECT_EQ(store.unavailableReason(), std::nullopt);

  // Another client of the service sees it: it is in the keyring, not in this object.
  SecretServiceCredentialStore other(loop);
  EXPECT_EQ(readOnceAnswered(other, loop, kItem), "SecondSecretValue456");
  EXPECT_EQ(readOnceAnswered(other, loop, "kadenzo.some.other.item"), std::nullopt);
  EXPECT_EQ(other.readFailure("kadenzo.some.other.item"), std::nullopt) << "a missing item is no failure";
  // The keyring keeps it encrypted.
  EXPECT_FALSE(anyFileContains(keyring->keyringFolder(), "SecondSecretValue456"));

  other.remove(kItem);
  other.remove(kItem);
  EXPECT_EQ(other.read(kItem), std::nullopt);
  ASSERT_TRUE(settle(other));
  SecretServiceCredentialStore third(loop);
  EXPECT_EQ(readOnceAnswered(third, loop, kItem), std::nullopt);
  EXPECT_FALSE(log.contains("SecretValue"));
}

TEST_F(SecretServiceTest, TheSettingsStoreKeepsTheAppSecretOutOfTheSettingsFile) {
  testing::TempDir config("kadenzo-settings");
  runtime::ManualClock clock;
  const auto file = config.path() / "settings.json";
  const FeishuBuiltinTexts builtin{"cli_0123456789abcdef", "Builtin0Secret0Of0Thirty0Two0Chr", "", "tbl0123456789abc"};
  {
    FileSettingsBackend defaults(file, clock);
    SecretServiceCredentialStore credentials(loop);
    SettingsStore settings(defaults, credentials, builtin);
    settings.setFeishuOverrides(FeishuConfig{"cli_mine", "UserSecret0123456789", "", "", false});
    ASSERT_TRUE(settle(credentials));
  }
  const std::string text = testing::fileText(file);
  EXPECT_NE(text.find("cli_mine"), std::string::npos);
  EXPECT_EQ(text.find("UserSecret0123456789"), std::string::npos);

  // The next run finds it again.
  FileSettingsBackend defaults(file, clock);
  SecretServiceCredentialStore credentials(loop);
  SettingsStore settings(defaults, credentials, builtin);
  bool answered = false;
  settings.readAppSecretAhead([&] { answered = true; });
  ASSERT_TRUE(loop.runUntil([&] { return answered; }, std::chrono::seconds(30)));
  EXPECT_EQ(settings.feishuOverrides(), (FeishuConfig{"cli_mine", "UserSecret0123456789", "", "", false}));
  EXPECT_EQ(settings.feishuConfig().tableID, builtin.tableID);
}

// Without a Secret Service the secret lives in this object for this run, and the log says so
// without showing it.
void expectSecretsInMemoryOnly() {
  testing::LogCapture log;
  runtime::EventLoop loop;
  SecretServiceCredentialStore store(loop);
  EXPECT_EQ(readOnceAnswered(store, loop, kItem), std::nullopt);
  EXPECT_TRUE(store.isInMemoryOnly());
  EXPECT_TRUE(store.unavailableReason().value_or("").starts_with("系统钥匙环（Secret Service）不可用："))
      << store.unavailableReason().value_or("none");
  store.store(kItem, "MemoryOnlySecret789");
  EXPECT_EQ(store.read(kItem), "MemoryOnlySecret789");
  EXPECT_TRUE(log.contains("kept in memory for this run only")) << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(log.contains("MemoryOnlySecret789"));

  SecretServiceCredentialStore nextRun(loop);
  EXPECT_EQ(nextRun.read(kItem), std::nullopt);
  store.remove(kItem);
  EXPECT_EQ(store.read(kItem), std::nullopt);
}

// A private session bus with a keyring stand-in on it that holds the secret an earlier run saved;
// its unlock prompts are answered after `promptDelay`.
struct KeyringWithSavedSecret {
  std::unique_ptr<testing::DBusSession> bus;
  std::unique_ptr<testing::SecretServiceStandIn> keyring;
};

void startWithSavedSecret(KeyringWithSavedSecret& started, std::chrono::milliseconds promptDelay) {
  std::string error;
  started.bus = testing::DBusSession::start(&error);
  ASSERT_TRUE(started.bus) << error;
  started.bus->exportAddress();
  started.keyring = testing::SecretServiceStandIn::start(started.bus->address(), promptDelay, &error);
  ASSERT_TRUE(started.keyring) << error;
  runtime::EventLoop loop;
  SecretServiceCredentialStore earlierRun(loop);
  earlierRun.store(kItem, "SavedSecret0123");
  ASSERT_TRUE(loop.runUntil([&] { return earlierRun.pendingWrites() == 0; }, std::chrono::seconds(30)));
}

// A keyring whose collection is locked: reading the item shows the user a prompt, answered after
// a second. The read waits in the background; a secret stored meanwhile stands over the read's late
// answer, in this run and in the keyring.
TEST(SecretServiceReadAheadTest, ALockedItemIsReadInTheBackgroundAndAStoreMeanwhileStands) {
  KeyringWithSavedSecret started;
  ASSERT_NO_FATAL_FAILURE(startWithSavedSecret(started, std::chrono::seconds(1)));
  testing::SecretServiceStandIn* keyring = started.keyring.get();
  runtime::EventLoop loop;

  const struct {
    const char* name;
    std::optional<std::string> storedMeanwhile;
    std::string known;
  } cases[] = {
      {"nothing stored meanwhile", std::nullopt, "SavedSecret0123"},
      {"a secret stored meanwhile", "NewerSecret4567", "NewerSecret4567"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyring->lock();
    const int prompts = keyring->promptsShown();
    SecretServiceCredentialStore store(loop);
    bool answered = false;
    store.readAhead(kItem, [&] { answered = true; });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(store.isReadingAhead(kItem));
    if (c.storedMeanwhile) {
      store.store(kItem, *c.storedMeanwhile);
      EXPECT_FALSE(store.isReadingAhead(kItem));
      EXPECT_EQ(store.read(kItem), c.storedMeanwhile) << "known at once";
    }
    ASSERT_TRUE(loop.runUntil([&] { return answered && store.pendingWrites() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(keyring->promptsShown(), prompts + 1);
    EXPECT_FALSE(store.isReadingAhead(kItem));
    EXPECT_EQ(store.read(kItem), c.known);
    EXPECT_EQ(keyring->secretWhere("item", std::string(kItem)), c.known);
    EXPECT_FALSE(store.isInMemoryOnly());
  }
}

// What became of the unlock prompt that reading the saved secret showed.
enum class DuringThePrompt { cancelled, keyringKilled, keyringStopped };

void PrintTo(DuringThePrompt what, std::ostream* out) {
  *out << (what == DuringThePrompt::cancelled       ? "cancelled"
           : what == DuringThePrompt::keyringKilled ? "keyringKilled"
                                                    : "keyringStopped");
}

// A store on a main queue of virtual time, on the heap: one that hangs while it goes is left behind
// with all it uses.
struct StoreOnVirtualTime {
  runtime::ManualClock clock;
  runtime::ManualMainQueue queue{clock};
  std::unique_ptr<SecretServiceCredentialStore> store = std::make_unique<SecretServiceCredentialStore>(queue);
};

// Destroys the store on a thread of its own; false (the store left behind) when that takes longer
// than `bound`.
bool goesWithin(std::unique_ptr<StoreOnVirtualTime> run, std::chrono::seconds bound) {
  std::promise<void> gone;
  std::future<void> done = gone.get_future();
  std::thread destroy([&store = run->store, gone = std::move(gone)]() mutable {
    store.reset();
    gone.set_value();
  });
  if (done.wait_for(bound) != std::future_status::ready) {
    destroy.detach();
    (void)run.release();
    return false;
  }
  destroy.join();
  return true;
}

class SecretServiceUnlockTest : public ::testing::TestWithParam<DuringThePrompt> {};

// The saved secret sits in a locked keyring, so reading it shows an unlock prompt. An unlock that
// does not happen is told apart from a missing item: the user cancelling it, the keyring killed
// meanwhile (it cannot be reached: secrets are kept in memory), or stopped (no answer within
// kReadTimeout on the main queue's clock, and the prompt is withdrawn). The store then gives none
// without asking again, and goes at once whatever the keyring does.
TEST_P(SecretServiceUnlockTest, AnUnlockThatDoesNotHappenIsToldApartFromAMissingItem) {
  const bool cancels = GetParam() == DuringThePrompt::cancelled;
  KeyringWithSavedSecret started;
  ASSERT_NO_FATAL_FAILURE(startWithSavedSecret(
      started, cancels ? std::chrono::milliseconds(300) : std::chrono::milliseconds(std::chrono::hours(1))));
  testing::SecretServiceStandIn* keyring = started.keyring.get();
  keyring->lock();
  if (cancels) keyring->cancelPrompts();

  auto run = std::make_unique<StoreOnVirtualTime>();
  SecretServiceCredentialStore& store = *run->store;
  bool answered = false;
  store.readAhead(kItem, [&] { answered = true; });
  ASSERT_TRUE(run->queue.runUntil([&] { return keyring->promptsShown() == 1; }, std::chrono::seconds(10)));

  switch (GetParam()) {
    case DuringThePrompt::cancelled:
      ASSERT_TRUE(run->queue.runUntil([&] { return answered; }, std::chrono::seconds(10)));
      EXPECT_EQ(store.readFailure(kItem), "系统钥匙环的解锁被取消");
      EXPECT_FALSE(store.isInMemoryOnly());
      break;
    case DuringThePrompt::keyringKilled:
      keyring->leaveBus();
      ASSERT_TRUE(run->queue.runUntil([&] { return answered; }, std::chrono::seconds(10)));
      EXPECT_TRUE(store.isInMemoryOnly());
      EXPECT_TRUE(store.readFailure(kItem).value_or("").starts_with("系统钥匙环（Secret Service）不可用："))
          << store.readFailure(kItem).value_or("none");
      break;
    case DuringThePrompt::keyringStopped:
      keyring->stopAnswering();
      run->queue.advance(SecretServiceCredentialStore::kReadTimeout - std::chrono::seconds(1));
      EXPECT_FALSE(answered);
      EXPECT_TRUE(store.isReadingAhead(kItem));
      run->queue.advance(std::chrono::seconds(1));
      EXPECT_TRUE(answered);
      EXPECT_EQ(store.readFailure(kItem), "系统钥匙环没有回答（等了 30 秒）");
      EXPECT_FALSE(store.isInMemoryOnly());
      break;
  }
  EXPECT_FALSE(store.isReadingAhead(kItem));
  EXPECT_EQ(store.read(kItem), std::nullopt) << "not asked again";
  EXPECT_TRUE(goesWithin(std::move(run), std::chrono::seconds(2))) << "the store waited for the keyring as it went";
}

INSTANTIATE_TEST_SUITE_P(Prompts, SecretServiceUnlockTest,
                         ::testing::Values(DuringThePrompt::cancelled, DuringThePrompt::keyringKilled,
                                           DuringThePrompt::keyringStopped));

// The keyring stops answering while it asks to unlock the saved secret: a store that goes then
// ends at once, without waiting for it.
TEST(SecretServiceUnlockTest, AStoreGoesAtOnceWhileAStoppedKeyringAsks) {
  KeyringWithSavedSecret started;
  ASSERT_NO_FATAL_FAILURE(startWithSavedSecret(started, std::chrono::hours(1)));
  testing::SecretServiceStandIn* keyring = started.keyring.get();
  keyring->lock();
  auto run = std::make_unique<StoreOnVirtualTime>();
  run->store->readAhead(kItem, {});
  ASSERT_TRUE(run->queue.runUntil([&] { return keyring->promptsShown() == 1; }, std::chrono::seconds(10)));
  keyring->stopAnswering();
  EXPECT_TRUE(goesWithin(std::move(run), std::chrono::seconds(2))) << "the store waited for the keyring as it went";
}

// A read of a secret that this run does not know yet does not wait for a keyring that asks the
// user to unlock it first: it gives none, the secret is read in the background, and the read is
// given up after kReadTimeout on the main queue's clock.
TEST(SecretServiceUnlockTest, AReadDoesNotWaitForTheKeyring) {
  KeyringWithSavedSecret started;
  ASSERT_NO_FATAL_FAILURE(startWithSavedSecret(started, std::chrono::hours(1)));
  testing::SecretServiceStandIn* keyring = started.keyring.get();
  keyring->lock();
  auto run = std::make_unique<StoreOnVirtualTime>();
  SecretServiceCredentialStore& store = *run->store;
  EXPECT_EQ(store.read(kItem), std::nullopt);
  EXPECT_TRUE(store.isReadingAhead(kItem)) << "the read waited for the keyring";
  EXPECT_EQ(store.readFailure(kItem), std::nullopt);
  ASSERT_TRUE(run->queue.runUntil([&] { return keyring->promptsShown() == 1; }, std::chrono::seconds(10)));
  run->queue.advance(SecretServiceCredentialStore::kReadTimeout);
  EXPECT_FALSE(store.isReadingAhead(kItem));
  EXPECT_EQ(store.readFailure(kItem), "系统钥匙环没有回答（等了 30 秒）");
  EXPECT_TRUE(goesWithin(std::move(run), std::chrono::seconds(2))) << "the store waited for the keyring as it went";
}

// The session bus stops reading (it hangs) while this process still has much to send on its
// connection: a store that goes then does not wait for the bus to take what it says last.
TEST(SecretServiceUnlockTest, AStoreGoesSoonWhenTheBusStopsReading) {
  std::string error;
  auto bus = testing::DBusSession::start(&error);
  ASSERT_TRUE(bus) << error;
  bus->exportAddress();
  auto keyring = testing::SecretServiceStandIn::start(bus->address(), std::chrono::hours(1), &error);
  ASSERT_TRUE(keyring) << error;
  auto run = std::make_unique<StoreOnVirtualTime>();
  run->store->store(kItem, "SavedSecret0123");
  ASSERT_TRUE(run->queue.runUntil([&] { return run->store->pendingWrites() == 0; }, std::chrono::seconds(30)));

  bus->freeze();
  // The process's session bus connection, which the store shares, gets more than the socket holds.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  const std::string payload(std::size_t{1} << 20, 'x');
  for (int i = 0; i < 16; ++i) {
    g_dbus_connection_emit_signal(connection, nullptr, "/org/kadenzo/Test", "org.kadenzo.Test", "Filler",
                                  g_variant_new("(s)", payload.c_str()), nullptr);
  }
  EXPECT_TRUE(goesWithin(std::move(run), std::chrono::seconds(3))) << "the store waited for the bus as it went";
  bus->thaw();
  g_object_unref(connection);
}

TEST(SecretServiceFallbackTest, ABusWithoutSecretServiceKeepsSecretsInMemory) {
  std::string error;
  auto bus = testing::DBusSession::start(&error);
  ASSERT_TRUE(bus) << error;
  bus->exportAddress();
  expectSecretsInMemoryOnly();
}

TEST(SecretServiceFallbackTest, NoSessionBusKeepsSecretsInMemory) {
  testing::TempDir nowhere("kadenzo-no-bus");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (nowhere.path() / "no-bus").string()).c_str(), 1);
  unsetenv("DISPLAY");
  expectSecretsInMemoryOnly();
}

}  // namespace
}  // namespace kadenzo::platform
