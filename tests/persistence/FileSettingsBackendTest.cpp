#include "platform/linux/FileSettingsBackend.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>

#include "runtime/ManualClock.h"
#include "support/LogCapture.h"
#include "support/FileText.h"
#include "support/ScopedFilePermissions.h"
#include "support/TempDir.h"

namespace kadenzo::platform {
namespace {

using Json = nlohmann::json;

// What a symbolic link holds; empty when `link` is not one.
std::filesystem::path linkText(const std::filesystem::path& link) {
  std::error_code notALink;
  return std::filesystem::read_symlink(link, notALink);
}

std::vector<std::string> folderContents(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class FileSettingsBackendTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder.path() / "kadenzo" / "settings.json"; }
  std::unique_ptr<FileSettingsBackend> open() { return std::make_unique<FileSettingsBackend>(file(), clock); }
  // Lays the settings out anew behind a link: file() is a link (`linkText`) to
  // `dotfiles`/kadenzo-settings.json, which holds `text`, either straight or through `hop`, a
  // second link in `dotfiles` (none when empty).
  void linkIntoDotfiles(const std::filesystem::path& dotfiles, const std::filesystem::path& linkText,
                        const std::filesystem::path& hop, const std::string& text) {
    std::filesystem::remove_all(folder.path() / "kadenzo");
    std::filesystem::remove_all(dotfiles);
    std::filesystem::create_directories(file().parent_path());
    std::filesystem::create_directories(dotfiles);
    std::ofstream(dotfiles / "kadenzo-settings.json") << text;
    if (!hop.empty()) std::filesystem::create_symlink("kadenzo-settings.json", hop);
    std::filesystem::create_symlink(linkText, file());
  }

  testing::TempDir folder{"kadenzo-settings"};
  runtime::ManualClock clock;  // 2026-03-01 12:00:00 UTC
};

TEST_F(FileSettingsBackendTest, ValuesKeepTheirTypesAcrossRuns) {
  const std::vector<std::pair<std::string, SettingsValue>> values = {
      {"flag", SettingsValue{true}},
      {"integer", SettingsValue{std::int64_t{1} << 62}},
      {"negative", SettingsValue{std::int64_t{-7}}},
      {"whole double", SettingsValue{65.0}},
      {"fraction", SettingsValue{0.94}},
      {"tiny", SettingsValue{-1e-300}},
      {"text", SettingsValue{std::string("夜空 \"quoted\"\n\ttab")}},
      {"number-like text", SettingsValue{std::string("42")}},
      {"json bytes", SettingsValue::bytes("{\n  \"a\": [1, 2]\n}")},
      {"binary bytes", SettingsValue{SettingsValue::Bytes{{0xFF, 0x00, 0x80, 0x41}}}},
      {"empty bytes", SettingsValue{SettingsValue::Bytes{}}},
      {"other", SettingsValue{SettingsValue::Other{R"({"date":"2026-03-01T12:00:00Z"})"}}},
  };
  {
    auto backend = open();
    for (const auto& [key, value] : values) backend->setValue(key, value);
  }
  auto reopened = open();
  for (const auto& [key, value] : values) {
    SCOPED_TRACE(key);
    EXPECT_EQ(reopened->value(key), value);
  }
  EXPECT_EQ(reopened->value("missing"), std::nullopt);
  // Readable by a person: documents appear as their text.
  EXPECT_NE(testing::fileText(file()).find(R"("json bytes": {)"), std::string::npos) << testing::fileText(file());
  EXPECT_NE(testing::fileText(file()).find(R"("utf8": "{\n  \"a\": [1, 2]\n}")"), std::string::npos);
  EXPECT_NE(testing::fileText(file()).find(R"("whole double": 65.0)"), std::string::npos);
}

// Bytes are written as readable text only when they are well-formed UTF-8; anything else goes as
// base64, so the file stays valid JSON and every byte comes back.
TEST_F(FileSettingsBackendTest, BytesAreWrittenAsTextOnlyWhenTheyAreWellFormedUtf8) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    const char* name;
    Bytes bytes;
    const char* form;
  } cases[] = {
      {"ascii", {0x41, 0x0A}, "utf8"},
      {"two, three and four bytes", {0xC3, 0xA9, 0xE5, 0xA4, 0x9C, 0xF0, 0x9F, 0x8E, 0xB5}, "utf8"},
      {"a noncharacter is still UTF-8", {0xEF, 0xBF, 0xBE}, "utf8"},
      {"an overlong slash", {0xC0, 0xAF}, "base64"},
      {"an overlong three-byte form", {0xE0, 0x80, 0xAF}, "base64"},
      {"a surrogate", {0xED, 0xA0, 0x80}, "base64"},
      {"past U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, "base64"},
      {"a cut sequence", {0x41, 0xE2, 0x82}, "base64"},
      {"a lone continuation byte", {0x80}, "base64"},
  };
  {
    auto backend = open();
    for (const auto& c : cases) backend->setValue(c.name, SettingsValue{SettingsValue::Bytes{c.bytes}});
  }
  const Json written = Json::parse(testing::fileText(file()));
  auto reopened = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(written.contains(c.name));
    EXPECT_TRUE(written.at(c.name).contains(c.form)) << written.at(c.name).dump();
    EXPECT_EQ(reopened->value(c.name), (SettingsValue{SettingsValue::Bytes{c.bytes}}));
  }
}

TEST_F(FileSettingsBackendTest, EntriesWrittenByOthersAreKeptAsTheyAre) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"pzk.floating.visible": {"date": "2026-03-01"}, "list": [1, 2], "nothing": null,
                              "odd bytes": {"base64": "not base64!"}})";
  auto backend = open();
  EXPECT_EQ(backend->value("pzk.floating.visible"), SettingsValue{SettingsValue::Other{R"({"date":"2026-03-01"})"}});
  EXPECT_EQ(backend->value("nothing"), SettingsValue{SettingsValue::Other{"null"}});
  backend->setValue("new", SettingsValue{1.5});
  backend->flush();
  const Json written = Json::parse(testing::fileText(file()));
  EXPECT_EQ(written.at("list"), Json::parse("[1, 2]"));
  EXPECT_EQ(written.at("pzk.floating.visible"), Json::parse(R"({"date": "2026-03-01"})"));
  EXPECT_EQ(written.at("odd bytes"), Json::parse(R"({"base64": "not base64!"})"));
  EXPECT_TRUE(written.at("nothing").is_null());
}

TEST_F(FileSettingsBackendTest, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {{"not JSON", "{\"pzk.intensity\": 40,"}, {"not an object", "[1, 2]"}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path() / "kadenzo");
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << c.contents;
    testing::LogCapture log;
    auto backend = open();
    const auto aside = file().string() + ".unreadable-20260301T120000Z";
    EXPECT_EQ(testing::fileText(aside), c.contents);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(backend->value("pzk.intensity"), std::nullopt);
    EXPECT_TRUE(log.contains(aside)) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(backend->loadProblem(), "设置文件无法读取，已移到 " + aside + " 保留，当前使用默认设置：内容不是有效的设置");

    // A second unreadable file in the same second does not replace the first.
    std::ofstream(file()) << "again";
    auto second = open();
    EXPECT_EQ(testing::fileText(aside + "-1"), "again");
    EXPECT_EQ(testing::fileText(aside), c.contents);
    second->setValue("pzk.intensity", SettingsValue{40.0});
    second->flush();
    EXPECT_EQ(open()->value("pzk.intensity"), SettingsValue{40.0});
  }
}

// Something other than a file in the settings file's place is damage, set aside like a damaged
// file; a named pipe with no writer must not hold up the start.
TEST_F(FileSettingsBackendTest, APathThatIsNotARegularFileIsSetAsideWithoutBlocking) {
  using Type = std::filesystem::file_type;
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    Type type;
  } cases[] = {
      {"a named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Type::fifo},
      {"a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); },
       Type::symlink},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p / "inside"); },
       Type::directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path() / "kadenzo");
    std::filesystem::create_directories(file().parent_path());
    c.make(file());

    auto opening = std::async(std::launch::async, [this] { return open(); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Lets a reader stuck on the pipe go on, so that the test ends.
      ::close(::open(file().c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "reading the settings blocked";
    }
    auto backend = opening.get();
    const auto aside = file().string() + ".unreadable-20260301T120000Z";
    EXPECT_EQ(std::filesystem::symlink_status(aside).type(), c.type) << "kept next to the settings";
    EXPECT_EQ(backend->loadProblem(), "设置文件无法读取，已移到 " + aside + " 保留，当前使用默认设置：不是普通文件");
    backend->setValue("pzk.intensity", SettingsValue{40.0});
    EXPECT_EQ(backend->flush(), std::nullopt);
    EXPECT_EQ(std::filesystem::symlink_status(file()).type(), Type::regular);
  }
}

// A file that cannot be read may hold every setting the user made: what is in it is unknown, not
// damaged. It stays as it is, and nothing this run writes over it, even once it can be read again
// (what would be written is the defaults, not what it holds). File permissions apply here as they
// do for a user, although the tests may run as root.
TEST_F(FileSettingsBackendTest, AFileThatCannotBeReadIsLeftAsItIsAndNeverWrittenOver) {
  using std::filesystem::perms;
  const std::string stored = R"({"pzk.detection.mode": "liveAI", "pzk.intensity": 40.0})";
  const struct {
    const char* name;
    std::filesystem::path locked;
    perms lockedPermissions;
  } cases[] = {
      {"the file has no permissions", file(), perms::none},
      {"its folder cannot be searched", file().parent_path(), perms::owner_read | perms::owner_write},
  };
  const std::string refusal = "设置文件 " + file().string() + " 无法读取，为免覆盖已原样保留：权限不足";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path() / "kadenzo");
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << stored;
    const perms before = std::filesystem::status(c.locked).permissions();
    std::filesystem::permissions(c.locked, c.lockedPermissions);
    {
      testing::ScopedFilePermissions asAUser;
      testing::LogCapture log;
      auto backend = open();
      EXPECT_EQ(backend->loadProblem(), "设置文件 " + file().string() +
                                            " 无法读取，已原样保留，当前使用默认设置，本次运行的更改不会保存：权限不足");
      EXPECT_TRUE(log.contains(file().string())) << ::testing::PrintToString(log.lines());
      EXPECT_EQ(backend->value("pzk.intensity"), std::nullopt) << "the defaults apply";

      backend->setValue("pzk.intensity", SettingsValue{55.0});
      EXPECT_EQ(backend->value("pzk.intensity"), SettingsValue{55.0}) << "kept for this run";
      EXPECT_EQ(backend->flush(), refusal);
      std::filesystem::permissions(c.locked, before);
      backend->setValue("pzk.intensity", SettingsValue{60.0});
      EXPECT_EQ(backend->flush(), refusal);
      EXPECT_EQ(backend->writeStatus().error, refusal);
    }
    EXPECT_EQ(testing::fileText(file()), stored) << "byte for byte";
    EXPECT_EQ(folderContents(file().parent_path()), std::vector<std::string>{"settings.json"});
  }
}

// Users who keep their dotfiles in a folder of their own link the settings file there. Changes go
// to the file the link leads to, replaced whole in its own folder with the mode it had, and the
// link stays a link.
TEST_F(FileSettingsBackendTest, ASettingsFileBehindASymbolicLinkIsWrittenThroughIt) {
  using std::filesystem::perms;
  const auto dotfiles = folder.path() / "dotfiles";
  const auto target = dotfiles / "kadenzo-settings.json";
  const struct {
    const char* name;
    std::filesystem::path linkText;
    std::filesystem::path hop;  // a second link the first one leads to, or none
  } cases[] = {
      {"an absolute link", target, {}},
      {"a relative link", "../dotfiles/kadenzo-settings.json", {}},
      {"a link to a link", dotfiles / "current.json", dotfiles / "current.json"},
  };
  const perms mode = perms::owner_read | perms::owner_write | perms::group_read;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    linkIntoDotfiles(dotfiles, c.linkText, c.hop, R"({"pzk.intensity": 40.0})");
    std::filesystem::permissions(target, mode);

    auto backend = open();
    EXPECT_EQ(backend->loadProblem(), std::nullopt);
    EXPECT_EQ(backend->value("pzk.intensity"), SettingsValue{40.0});
    backend->setValue("pzk.intensity", SettingsValue{55.0});
    EXPECT_EQ(backend->flush(), std::nullopt);

    EXPECT_EQ(linkText(file()), c.linkText) << "the link stays";
    EXPECT_EQ(Json::parse(testing::fileText(target)), Json::parse(R"({"pzk.intensity": 55.0})"));
    EXPECT_EQ(std::filesystem::status(target).permissions(), mode);
    EXPECT_EQ(folderContents(file().parent_path()), std::vector<std::string>{"settings.json"});
    const auto expectedDotfiles = c.hop.empty() ? std::vector<std::string>{"kadenzo-settings.json"}
                                                : std::vector<std::string>{"current.json", "kadenzo-settings.json"};
    EXPECT_EQ(folderContents(dotfiles), expectedDotfiles) << "no temporary file left";
    EXPECT_EQ(open()->value("pzk.intensity"), SettingsValue{55.0});
  }
}

// A damaged file behind a link is set aside beside itself, in the folder the link leads to: the
// link is the user's way to that folder, so it stays, and the new settings are written through it.
TEST_F(FileSettingsBackendTest, ADamagedFileBehindALinkIsSetAsideAndTheLinkStays) {
  const auto dotfiles = folder.path() / "dotfiles";
  const auto target = dotfiles / "kadenzo-settings.json";
  const auto aside = target.string() + ".unreadable-20260301T120000Z";
  const std::string damaged = R"({"pzk.intensity": 4)";
  const struct {
    const char* name;
    std::filesystem::path linkText;
    std::filesystem::path hop;  // a second link the first one leads to, or none
  } cases[] = {
      {"a relative link", "../dotfiles/kadenzo-settings.json", {}},
      {"a link to a link", dotfiles / "current.json", dotfiles / "current.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    linkIntoDotfiles(dotfiles, c.linkText, c.hop, damaged);

    testing::LogCapture log;
    auto backend = open();
    EXPECT_EQ(backend->loadProblem(), "设置文件无法读取，已移到 " + aside + " 保留，当前使用默认设置：内容不是有效的设置");
    EXPECT_EQ(testing::fileText(aside), damaged);
    EXPECT_TRUE(log.contains(file().string()) && log.contains(target.string()) && log.contains(aside))
        << ::testing::PrintToString(log.lines());
    backend->setValue("pzk.intensity", SettingsValue{55.0});
    EXPECT_EQ(backend->flush(), std::nullopt);

    EXPECT_EQ(linkText(file()), c.linkText) << "the link stays";
    EXPECT_EQ(folderContents(file().parent_path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(Json::parse(testing::fileText(target)), Json::parse(R"({"pzk.intensity": 55.0})"));
    EXPECT_EQ(open()->value("pzk.intensity"), SettingsValue{55.0});
  }
}

// A link that leads to no file (its target gone, or a loop of links) may be the user's way to the
// settings on a drive that is not mounted yet: it is kept as it is, and nothing is written in its
// place this run.
TEST_F(FileSettingsBackendTest, ALinkThatLeadsToNoFileIsKeptAndNeverWrittenOver) {
  const auto missing = folder.path() / "unmounted" / "settings.json";
  const auto loop = folder.path() / "kadenzo" / "loop.json";
  const struct {
    const char* name;
    std::filesystem::path linkText;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"its target is gone", missing, [] {}, "符号链接指向的 " + missing.string() + " 不存在"},
      {"a loop of links", "loop.json", [&] { std::filesystem::create_symlink("settings.json", loop); },
       "符号链接无法解析（循环链接或层数过多）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path() / "kadenzo");
    std::filesystem::create_directories(file().parent_path());
    std::filesystem::create_symlink(c.linkText, file());
    c.make();
    const std::vector<std::string> before = folderContents(file().parent_path());

    testing::LogCapture log;
    auto backend = open();
    EXPECT_EQ(backend->loadProblem(), "设置文件 " + file().string() +
                                          " 无法读取，已原样保留，当前使用默认设置，本次运行的更改不会保存：" + c.reason);
    EXPECT_TRUE(log.contains(file().string())) << ::testing::PrintToString(log.lines());
    backend->setValue("pzk.intensity", SettingsValue{55.0});
    EXPECT_EQ(backend->value("pzk.intensity"), SettingsValue{55.0}) << "kept for this run";
    EXPECT_EQ(backend->flush(), "设置文件 " + file().string() + " 无法读取，为免覆盖已原样保留：" + c.reason);

    EXPECT_EQ(linkText(file()), c.linkText) << "the link stays";
    EXPECT_EQ(folderContents(file().parent_path()), before);
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
  }
}

// A file far larger than any real settings file is taken as damaged and set aside unread.
TEST_F(FileSettingsBackendTest, AnOversizedFileIsMovedAsideLikeAnUnreadableOne) {
  std::filesystem::create_directories(file().parent_path());
  const std::string padding(FileSettingsBackend::kMaxFileBytes, ' ');
  const std::string contents = "{\"pzk.intensity\": 40" + padding + "}";
  std::ofstream(file()) << contents;
  auto backend = open();
  const auto aside = file().string() + ".unreadable-20260301T120000Z";
  EXPECT_EQ(backend->value("pzk.intensity"), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(aside), contents.size());
  EXPECT_EQ(backend->loadProblem(), "设置文件无法读取，已移到 " + aside + " 保留，当前使用默认设置：文件超过 4 MB 上限");

  // Up to the limit a file is read.
  std::ofstream(file()) << "{\"pzk.intensity\": 40" << std::string(FileSettingsBackend::kMaxFileBytes - 21, ' ') << "}";
  ASSERT_EQ(std::filesystem::file_size(file()), FileSettingsBackend::kMaxFileBytes);
  auto atLimit = open();
  EXPECT_EQ(atLimit->value("pzk.intensity"), SettingsValue{std::int64_t{40}});
  EXPECT_EQ(atLimit->loadProblem(), std::nullopt);
}

TEST_F(FileSettingsBackendTest, EveryChangeReplacesTheWholeFile) {
  auto backend = open();
  for (int i = 0; i < 20; ++i) backend->setValue("counter", SettingsValue{std::int64_t{i}});
  backend->setValue("kept", SettingsValue{true});
  backend->removeValue("counter");
  backend->removeValue("never there");
  backend->flush();
  // No temporary file is left behind, and the file holds the last state.
  EXPECT_EQ(folderContents(file().parent_path()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(Json::parse(testing::fileText(file())), Json::parse(R"({"kept": true})"));
}

TEST_F(FileSettingsBackendTest, ABurstOfChangesEndsWithTheLatestStateOnDisk) {
  auto backend = open();
  for (int i = 0; i <= 500; ++i) backend->setValue("pzk.intensity", SettingsValue{static_cast<double>(i) / 5});
  backend.reset();  // destroying the backend waits for the writer
  EXPECT_EQ(Json::parse(testing::fileText(file())), Json::parse(R"({"pzk.intensity": 100.0})"));
  EXPECT_EQ(open()->value("pzk.intensity"), SettingsValue{100.0});
}

TEST_F(FileSettingsBackendTest, AFileThatCannotBeWrittenKeepsChangesForThisRun) {
  std::ofstream(folder.path() / "blocked") << "a file where the folder should be";
  testing::LogCapture log;
  FileSettingsBackend backend(folder.path() / "blocked" / "settings.json", clock);
  backend.setValue("pzk.intensity", SettingsValue{10.0});
  EXPECT_EQ(backend.value("pzk.intensity"), SettingsValue{10.0});
  const auto error = backend.flush();
  EXPECT_TRUE(log.contains("settings not saved"));
  EXPECT_EQ(error, "无法在 " + (folder.path() / "blocked").string() + " 中创建文件：Not a directory");
}

// Whether the newest write reached the disk is known. The fault works for the root user too (file
// permissions would not stop it): a folder takes the file's place, so the new file cannot replace it.
TEST_F(FileSettingsBackendTest, TheOutcomeOfTheNewestWriteIsKnown) {
  auto backend = open();
  backend->setValue("pzk.intensity", SettingsValue{10.0});
  EXPECT_EQ(backend->flush(), std::nullopt);

  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "in the way");
  backend->setValue("pzk.intensity", SettingsValue{20.0});
  const auto error = backend->flush();
  EXPECT_EQ(error, "无法替换 " + file().string() + "：Is a directory");
  EXPECT_FALSE(backend->writeStatus().pending);
  EXPECT_EQ(backend->writeStatus().error, error);
  EXPECT_EQ(backend->value("pzk.intensity"), SettingsValue{20.0}) << "kept for this run";
  EXPECT_EQ(folderContents(file().parent_path()), std::vector<std::string>{"settings.json"}) << "no temporary file left";

  std::filesystem::remove_all(file());
  backend->setValue("pzk.intensity", SettingsValue{30.0});
  EXPECT_EQ(backend->flush(), std::nullopt);
  EXPECT_EQ(backend->writeStatus().error, std::nullopt);
  EXPECT_EQ(open()->value("pzk.intensity"), SettingsValue{30.0});
}

}  // namespace
}  // namespace kadenzo::platform
