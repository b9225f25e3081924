/*
 * Checks what the Feishu table client makes of cells, records, transport failures and configured
 * addresses, and which errors and texts come out when something cannot be used. One suite calls
 * the static cell readers and describe directly. The other builds a client over a fake transport:
 * a test prepares the config and the transport's respond function first, then calls fetchAll or
 * tenantToken, and may read the sent requests back. A successful fetchAll sends the token request
 * first and the record search second, so the table address is looked for at index 1.
 */
#include "cloud/FeishuTableClient.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "models/SongIdentityNormalizer.h"
#include "runtime/ManualClock.h"
#include "support/FakeHttpTransport.h"

namespace kadenzo {
namespace {

using Json = FeishuTableClient::Json;
using APIError = FeishuTableClient::APIError;
using testing::FakeHttpTransport;

// The APIError a call throws; fails the test when it throws nothing.
template <class F>
APIError apiErrorOf(F&& call) {
  try {
    call();
  } catch (const APIError& e) {
    // Exceptions of other types pass through, and GoogleTest then reports them as uncaught and
    // fails the test.
    return e;
  }
  // ADD_FAILURE records the failure but does not leave the function, so an error object still has
  // to be returned for the caller's own checks.
  ADD_FAILURE() << "no APIError was thrown";
  return APIError(0, 0, "");
}

// The joined text of a list comes out trimmed. An object segment without text is passed over, but
// a single non-object makes the whole list read as empty. Numbers and booleans are not turned into
// text, which is why a numeric song name later makes a record unreadable.
TEST(FeishuTableClientCellTest, TextReadsPlainRichAndObjectCells) {
  struct Case {
    const char* name;
    Json cell;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain text is trimmed", " 晴天 \n", "晴天"},
      {"rich-text segments are joined", Json::parse(R"([{"text":"Sha","type":"text"},{"text":"pe "}])"), "Shape"},
      {"segments without text are left out", Json::parse(R"([{"text":"A"},{"link":"x"},{"text":"B"}])"), "AB"},
      {"a list holding a non-object reads as nothing", Json::parse(R"([{"text":"A"}, "B"])"), ""},
      {"object with text", Json::parse(R"({"text":" 周杰伦 ","id":"ou_1"})"), "周杰伦"},
      {"object without text", Json::parse(R"({"name":"x"})"), ""},
      {"number", 42, ""},
      {"boolean", true, ""},
      {"null", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeishuTableClient::text(&c.cell), c.expected);
  }
  // The reader takes a pointer, and a null one gives the empty text too.
  EXPECT_EQ(FeishuTableClient::text(nullptr), "");
}

// Numbers are rounded to the nearest integer with halves going away from zero, so 2.5 gives 3 and
// -2.5 gives -3. Texts are stricter: after blanks and tabs are trimmed, the rest must be a whole
// decimal integer with an optional sign, so 7.0 is refused although a numeric 8.4 is accepted.
TEST(FeishuTableClientCellTest, IntValueReadsNumbersAndDecimalTexts) {
  struct Case {
    const char* name;
    Json cell;
    std::optional<std::int64_t> expected;
  };
  // The range cases sit at the edges of a signed 64-bit integer: -9223372036854775808 is the
  // smallest value and is read, while 9223372036854775808 is one past the largest and is not. The
  // unsigned 18446744073709551615 must be refused as well, because a plain cast would turn it into
  // -1.
  const std::vector<Case> cases = {
      {"integer", 7, 7},
      {"negative integer", -3, -3},
      {"half rounds away from zero", 2.5, 3},
      {"negative half rounds away from zero", -2.5, -3},
      {"fraction rounds to nearest", 8.4, 8},
      {"beyond 64 bits", 1e19, std::nullopt},
      {"unsigned beyond 64 bits", Json(18446744073709551615ULL), std::nullopt},
      {"text with blanks and tabs", " \t7 ", 7},
      {"text with sign", "+12", 12},
      {"text negative minimum", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"text beyond range", "9223372036854775808", std::nullopt},
      {"text with a newline is not trimmed", "7\n", std::nullopt},
      {"text with a fraction", "7.0", std::nullopt},
      {"sign alone", "-", std::nullopt},
      {"empty text", "  ", std::nullopt},
      {"boolean", true, std::nullopt},
      {"object", Json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeishuTableClient::intValue(&c.cell), c.expected);
  }
  EXPECT_EQ(FeishuTableClient::intValue(nullptr), std::nullopt);
}

// A permission problem is recognised by either of two codes or by status 403, and one of these is
// enough: 99991672 counts even with status 200, and 403 counts with the unrelated code 1254302.
TEST(FeishuTableClientCellTest, DescriptionsAndThePermissionHint) {
  // Only describe appends this hint. errorDescription and what() stay without it, so the checks
  // below compare them with the bare description.
  const std::string hint = "\n   → 到「权限管理」开通 bitable:app，并重新创建版本发布。";
  struct Case {
    const char* name;
    APIError error;
    std::string description;
    bool hinted;
  };
  const std::vector<Case> cases = {
      {"app permission code", APIError(200, 99991672, "no scope"), "权限不足（code 99991672）：no scope", true},
      {"tenant permission code", APIError(400, 99991673, "M"), "权限不足（code 99991673）：M", true},
      {"status 403", APIError(403, 1254302, "denied"), "权限不足（code 1254302）：denied", true},
      {"other failure", APIError(500, 0, "接口返回异常"), "接口返回异常（code 0）", false},
      {"failure before any request", APIError(0, -1, "链接格式不对"), "链接格式不对（code -1）", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.errorDescription(), c.description);
    EXPECT_STREQ(c.error.what(), c.description.c_str());
    EXPECT_EQ(FeishuTableClient::describe(c.error), c.hinted ? c.description + hint : c.description);
  }
  EXPECT_EQ(FeishuTableClient::describe(std::runtime_error("disk full")), "disk full");
  // An exception_ptr is described by the exception it holds, so an APIError inside keeps its
  // permission hint. A thrown value that is no std::exception, such as the int 42, has no message
  // to show and gets a fixed text.
  EXPECT_EQ(FeishuTableClient::describe(std::make_exception_ptr(APIError(403, 1, "x"))),
            "权限不足（code 1）：x" + hint);
  EXPECT_EQ(FeishuTableClient::describe(std::make_exception_ptr(42)), "未知错误");
}

// The client over a scripted transport: link, table and token are given, so only record pages
// and the token request cross the seam.
class FeishuTableClientRowsTest : public ::testing::Test {
 protected:
  FeishuTableClientRowsTest() {
    config.appID = "cli_a1b2c3d4e5f60718";
    config.appSecret = "secret";
    // A bare document identifier is accepted in place of a web link and goes into the request path
    // as it is.
    config.link = "bascnDocument";
    // The blank and newline around the identifier must be gone from the search address;
    // RowsAreConvertedOrSkipped checks this.
    config.tableID = " tblTable \n";
  }

  // Answers the token request and then one record page holding `items`, all of the table's
  // records (skipped ones among them).
  void servePage(const Json& items) {
    // The items are captured by value because the respond function outlives this call's argument.
    // A request that is not for the token gets the same page, whatever its address.
    transport.respond = [items](const HttpRequest& r) -> HttpResult {
      if (r.url.find("tenant_access_token") != std::string::npos) {
        return HttpReply{200, R"({"code":0,"tenant_access_token":"t-1","expire":7200})"};
      }
      // With has_more false the client stops after this page, and total agrees with the number of
      // items served.
      return HttpReply{200, Json{{"code", 0}, {"data", {{"has_more", false}, {"total", items.size()}, {"items", items}}}}.dump()};
    };
  }

  FeishuConfig config;
  FakeHttpTransport transport;
  runtime::ManualClock clock;
};

// An update time above 1000000000000 is taken as milliseconds and kept; a value at or below it,
// negative ones included, is taken as seconds and multiplied by 1000. So -5 becomes -5000, while
// -9300000000000000 would leave the 64-bit range and gives an empty time without losing the row.
// An empty key cell falls back to the degree, where 9 is A and 7 is G; 12 is outside the octave. A
// missing or empty mode reads as major.
TEST_F(FeishuTableClientRowsTest, RowsAreConvertedOrSkipped) {
  Json items = Json::parse(R"([
    {"record_id":"r1","fields":{"歌名":"晴天","歌手":"周杰伦","调":"A","调式":"Minor","更新时间":1700000000}},
    {"record_id":"r2","fields":{"歌名":[{"text":"Sha"},{"text":"pe"}],"调":"","音级":9,"调式":"","更新时间":1700000000123}},
    {"record_id":"r3","fields":{"歌名":"No key","音级":12}},
    {"record_id":"r4","fields":{"歌名":"Text degree","音级":" 7 ","调式":"小调"}},
    {"fields":{"歌名":"No record id","调":"C"}},
    {"record_id":"r6","fields":{"歌名":"  ","调":"C"}},
    {"record_id":"r7","fields":{"歌名":"Milliseconds stay","调":"D","更新时间":9200000000000000000}},
    {"record_id":"r8","fields":{"歌名":"Negative seconds","调":"E Minor","更新时间":-5}},
    {"record_id":"r9","fields":{"歌名":"Seconds at the bound","调":"F","更新时间":1000000000000}},
    {"record_id":"r10","fields":{"歌名":"Just below a trillion","调":"G","更新时间":999999999999}},
    {"record_id":"r11","fields":{"歌名":"Out of range","调":"A","更新时间":-9300000000000000}},
    {"record_id":"r12","fields":"not an object"},
    "not an item",
    {"record_id":"r13","fields":{"歌名":7,"调":"C"}}
  ])");
  // Cells of megabytes, plain and as rich text, are cut to the length of outside texts.
  Json longArtist = Json::array();
  for (int i = 0; i < 100000; ++i) longArtist.push_back({{"text", "远方"}});
  items.push_back({{"record_id", "r14"},
                   {"fields", {{"歌名", std::string(3'000'000, 'x')}, {"歌手", longArtist}, {"调", "C"}}}});
  // Record ids up to 256 bytes are kept; a longer one is not, nor its record.
  const std::string longestID = "r15" + std::string(253, '5');
  // The prefix r15 and 253 digits make exactly 256 bytes; the next record's id has one more.
  items.push_back({{"record_id", longestID}, {"fields", {{"歌名", "Longest id"}, {"调", "B"}}}});
  items.push_back({{"record_id", longestID + "6"}, {"fields", {{"歌名", "Id too long"}, {"调", "B"}}}});
  // The page takes a copy of the items, so this has to follow the last push_back.
  servePage(items);
  FeishuTableClient client(config, transport, clock);
  const FeishuTableClient::Fetch fetch = client.fetchAll();
  const auto& rows = fetch.rows;
  // Skipped items count as received: 17 items arrive, 7 are skipped and 10 become rows.
  EXPECT_EQ(fetch.received, static_cast<std::int64_t>(items.size()));
  EXPECT_EQ(fetch.skippedCount(), 7);
  EXPECT_EQ(fetch.skippedText(),
            "1 条不是对象、1 条没有 record_id、1 条 record_id 过长、1 条 fields 不是对象、1 条「歌名」不是文本、"
            "1 条没有「歌名」、1 条「调」和「音级」都读不出基调");
  // Skipped records with a usable id are listed by it. The other three, the non-object, the one
  // without an id and the one whose id is too long, can only be counted, and 4 and 3 make up the 7
  // skipped.
  EXPECT_EQ(fetch.unreadableIDs, (std::vector<std::string>{"r3", "r6", "r12", "r13"}));
  EXPECT_EQ(fetch.withoutUsableID, 3);

  struct Expected {
    std::string id, songName, artist;
    KeySignature key;
    std::string updatedAt;
  };
  const std::vector<Expected> expected = {
      {"r1", "晴天", "周杰伦", {PitchClass::A, KeyMode::minor}, "1700000000000"},
      {"r2", "Shape", "", {PitchClass::A, KeyMode::major}, "1700000000123"},
      {"r4", "Text degree", "", {PitchClass::G, KeyMode::minor}, ""},
      {"r7", "Milliseconds stay", "", {PitchClass::D, KeyMode::major}, "9200000000000000000"},
      {"r8", "Negative seconds", "", {PitchClass::E, KeyMode::minor}, "-5000"},
      {"r9", "Seconds at the bound", "", {PitchClass::F, KeyMode::major}, "1000000000000000"},
      {"r10", "Just below a trillion", "", {PitchClass::G, KeyMode::major}, "999999999999000"},
      {"r11", "Out of range", "", {PitchClass::A, KeyMode::major}, ""},
      {"r14", std::string(299, 'x') + "…", [] {
         // 149 pairs are 298 characters, one more makes 299, and the ellipsis is the 300th. The
         // cut counts characters, not bytes; each of these takes three bytes in UTF-8.
         std::string cut;
         for (int i = 0; i < 149; ++i) cut += "远方";
         return cut + "远…";
       }(), {PitchClass::C, KeyMode::major}, ""},
      {longestID, "Longest id", "", {PitchClass::B, KeyMode::major}, ""},
  };
  // The loop indexes both lists with one counter, so a difference in size has to end the test
  // here.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(rows[i].id, expected[i].id);
    EXPECT_EQ(rows[i].songName, expected[i].songName);
    EXPECT_EQ(rows[i].artist, expected[i].artist);
    EXPECT_EQ(rows[i].key, expected[i].key);
    EXPECT_EQ(rows[i].updatedAt, expected[i].updatedAt);
    // The song key is built from the cleaned and shortened texts, not from the raw cells.
    EXPECT_EQ(rows[i].songKey, SongIdentityNormalizer::key(expected[i].songName, expected[i].artist));
  }
  // The configured table identifier is used trimmed, without a table lookup.
  const auto sent = transport.requests();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_NE(sent[1].url.find("/bitable/v1/apps/bascnDocument/tables/tblTable/records/search?page_size=500"),
            std::string::npos);
}

TEST_F(FeishuTableClientRowsTest, TransportFailuresBecomeTheirTexts) {
  struct Case {
    const char* name;
    HttpFailure failure;
    std::string description;
  };
  // Known kinds get a fixed text, so the transport's own wording, such as an address and port,
  // does not appear. Only the kind other quotes the message, cut to 299 characters and an
  // ellipsis.
  const std::vector<Case> cases = {
      {"name lookup", {HttpFailure::Kind::nameLookup, 6, "Couldn't resolve host name"}, "域名解析失败（code 6）"},
      {"time-out", {HttpFailure::Kind::timedOut, 28, "Timeout was reached"}, "请求超时（20s）（code 28）"},
      {"too large", {HttpFailure::Kind::replyTooLarge, 23, "Failed writing received data"},
       "云端回复过大，已停止读取（code 23）"},
      {"no connection", {HttpFailure::Kind::couldNotConnect, 7, "Failed to connect to 127.0.0.1 port 9: Couldn't connect to server"},
       "无法连接到云端服务器（code 7）"},
      {"certificate", {HttpFailure::Kind::secureConnection, 60, "SSL certificate problem: self-signed certificate"},
       "安全连接失败：证书校验或 TLS 握手未通过（code 60）"},
      {"other", {HttpFailure::Kind::other, 56, "Failure when receiving data from the peer"},
       "网络请求失败：Failure when receiving data from the peer（code 56）"},
      {"other, in many words", {HttpFailure::Kind::other, 56, std::string(5000, 'w')},
       "网络请求失败：" + std::string(299, 'w') + "…（code 56）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport.respond = FakeHttpTransport::always(c.failure);
    FeishuTableClient client(config, transport, clock);
    const APIError error = apiErrorOf([&] { client.tenantToken(); });
    // Status -1 marks a request that was tried and failed in transport, unlike the 0 of an error
    // raised before any request. The code is the transport's own.
    EXPECT_EQ(error.http, -1);
    EXPECT_EQ(error.code, c.failure.code);
    EXPECT_EQ(FeishuTableClient::describe(error), c.description);
  }
}

TEST_F(FeishuTableClientRowsTest, OnlyHttpsOrLoopbackHttpBasesAreUsed) {
  servePage(Json::array());
  struct Case {
    std::string base;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"https://open.example.com/open-apis", true},
      {"http://127.0.0.1:8080/open-apis", true},
      {"http://localhost:1/x", true},
      {"http://[::1]:1/x", true},
      {"http://open.example.com/open-apis", false},
      {"http://127.0.0.1.example.com/x", false},
      {"https://user@open.example.com/x", false},
      {"ftp://127.0.0.1/x", false},
      {"https://open.example.com/x?y=1", false},
      {"https:///open-apis", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // Each case has its own transport, so its request list holds nothing from earlier cases.
    FakeHttpTransport fresh;
    fresh.respond = transport.respond;
    FeishuTableClient::Options options;
    options.api = c.base;
    // A base that is not accepted does not make the constructor throw; the error comes from
    // fetchAll, before anything is sent.
    FeishuTableClient client(config, fresh, clock, options);
    if (c.accepted) {
      EXPECT_NO_THROW(client.fetchAll());
      ASSERT_FALSE(fresh.requests().empty());
      EXPECT_EQ(fresh.requests()[0].url, c.base + "/auth/v3/tenant_access_token/internal");
    } else {
      const APIError error = apiErrorOf([&] { client.fetchAll(); });
      EXPECT_EQ(FeishuTableClient::describe(error), "URL 构造失败（code -1）");
      EXPECT_EQ(error.http, 0);
      EXPECT_TRUE(fresh.requests().empty());
    }
  }
}

// The link's segment is decoded to ../../auth and encoded again with its dots and slashes escaped.
// Left bare, they would move the request to another path, and the question mark in the table
// identifier would start the query early.
TEST_F(FeishuTableClientRowsTest, TokensFromTheLinkAndSettingsStayOnePathSegment) {
  servePage(Json::array());
  config.link = "https://cloud.example/base/..%2F..%2Fauth";
  config.tableID = "tbl/../x?y";
  FeishuTableClient client(config, transport, clock);
  client.fetchAll();
  const auto sent = transport.requests();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[1].url,
            FeishuTableClient::defaultApiBase() +
                "/bitable/v1/apps/%2E%2E%2F%2E%2E%2Fauth/tables/tbl%2F%2E%2E%2Fx%3Fy/records/search?page_size=500");
}

}  // namespace
}  // namespace kadenzo
