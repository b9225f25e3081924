// The cloud table client over real HTTP (libcurl) against the local cloud stand-in.

#include <gtest/gtest.h>

#include "cloud/FeishuTableClient.h"
#include "platform/linux/CurlHttpTransport.h"
#include "runtime/ManualClock.h"
#include "support/CloudStandIn.h"

namespace kadenzo {
namespace {

using testing::CloudStandIn;
using Endpoint = CloudStandIn::Endpoint;
using Fault = CloudStandIn::Fault;
using Json = FeishuTableClient::Json;
using APIError = FeishuTableClient::APIError;

// Starts with a line break, so the hint forms a second line below the description. The tables
// below expect it for service code 99991672 and for HTTP status 403, after everything else in the
// text.
const std::string kPermissionHint = "\n   → 到「权限管理」开通 bitable:app，并重新创建版本发布。";

// Every test gets a freshly started local server and a config that points at it. A test adjusts
// config and the server's faults first, then builds its client and compares either the rows or the
// failure text. Requests are read back from the server afterwards.
class FeishuTableClientHttpTest : public ::testing::Test {
 protected:
  // The fatal assertion matters: without a server the lines after it would dereference a null
  // pointer, and gtest skips the test body when SetUp fails fatally.
  void SetUp() override {
    std::string error;
    standIn = CloudStandIn::start(&error);
    ASSERT_TRUE(standIn) << error;
    // The blanks around both credentials are deliberate. The paging test expects the token request
    // to carry them without the padding, which shows that the client trims them.
    config.appID = " " + standIn->options().appID + "\n";
    config.appSecret = standIn->options().appSecret + " ";
    config.link = standIn->baseLink();
    // With no table configured the client has to ask for the table list, which adds one request
    // before the first record page.
    config.tableID = "";
  }

  // Overwrites whatever address the caller put into the options, so a test that needs another
  // address has to construct its client directly.
  FeishuTableClient client(FeishuTableClient::Options options = {}) {
    options.api = standIn->baseUrl();
    return FeishuTableClient(config, transport, clock, options);
  }

  // The description (with hint) of what `call` throws; "no error" when it throws nothing.
  template <class F>
  static std::string failureOf(F&& call) {
    // Only std::exception and types derived from it become text; anything else escapes and fails
    // the test. A call that unexpectedly succeeds yields a string that no expected text equals.
    try {
      call();
    } catch (const std::exception& e) {
      return FeishuTableClient::describe(e);
    }
    return "no error";
  }

  std::unique_ptr<CloudStandIn> standIn;
  CurlHttpTransport transport;
  runtime::ManualClock clock;
  FeishuConfig config;
};

// With 500 rows to a page, 1234 rows arrive as 500, 500 and 234. Together with the token and the
// table list that makes five requests.
TEST_F(FeishuTableClientHttpTest, ATableOf1234RowsComesInThreePagesInOrder) {
  standIn->setItems(CloudStandIn::generatedItems(1234));
  auto c = client();
  const auto rows = c.fetchAll().rows;

  ASSERT_EQ(rows.size(), 1234U);
  // The ids count up with the row index, so a swapped, lost or repeated page shows at the first
  // wrong row. The fatal assertion stops there instead of reporting hundreds of followers.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].id, "rec" + std::to_string(i));
  }
  EXPECT_EQ(rows[13].songName, "Song 13");
  EXPECT_EQ(rows[13].artist, "Artist 13");
  EXPECT_EQ(rows[13].key, (KeySignature{PitchClass::CSharp, KeyMode::minor}));
  EXPECT_EQ(rows[13].updatedAt, "1700000000013");

  // The wire: token, table list, three pages, each exactly as the service expects.
  const auto sent = standIn->requests();
  // Fatal, because the checks below index the list up to sent[4].
  ASSERT_EQ(sent.size(), 5U);
  const std::string app = standIn->options().appToken;
  const std::string table = standIn->options().tableID;
  EXPECT_EQ(sent[0].endpoint, Endpoint::token);
  EXPECT_EQ(sent[0].method, "POST");
  // Compared as parsed JSON, so the order of members and the spacing of the body do not matter.
  EXPECT_EQ(Json::parse(sent[0].body),
            (Json{{"app_id", standIn->options().appID}, {"app_secret", standIn->options().appSecret}}));
  // No token exists yet when the token itself is requested.
  EXPECT_EQ(sent[0].authorization, "");
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].target, "/open-apis/bitable/v1/apps/" + app + "/tables?page_size=100");
  const std::string records = "/open-apis/bitable/v1/apps/" + app + "/tables/" + table + "/records/search";
  // The first page is asked for without a page token; each later request passes on the one from
  // the reply before it. Here the tokens name the offset of the next row, p500 and then p1000.
  EXPECT_EQ(sent[2].target, records + "?page_size=500");
  EXPECT_EQ(sent[3].target, records + "?page_size=500&page_token=p500");
  EXPECT_EQ(sent[4].target, records + "?page_size=500&page_token=p1000");
  // Index 0 is the token request, 1 the table list and 2 to 4 the record searches. The content
  // type is expected on all five, the bearer token from 1 on, and the empty JSON object as body
  // from 2 on.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].contentType, "application/json; charset=utf-8");
    if (i > 0) {
      EXPECT_EQ(sent[i].authorization, "Bearer t-1");
    }
    if (i >= 2) {
      EXPECT_EQ(sent[i].body, "{}");
    }
  }
}

// The reply can hold at most one row, so 37 can only come from the total that the service reports,
// not from counting rows.
TEST_F(FeishuTableClientHttpTest, CountAsksForOneRecordAndReadsTheTotal) {
  standIn->setItems(CloudStandIn::generatedItems(37));
  config.tableID = standIn->options().tableID;
  auto c = client();
  EXPECT_EQ(c.count(), 37);
  const auto sent = standIn->requests();
  ASSERT_EQ(sent.size(), 2U) << "a configured table needs no table lookup";
  EXPECT_EQ(sent[1].query, (std::vector<std::pair<std::string, std::string>>{{"page_size", "1"}}));
  EXPECT_EQ(sent[1].body, "{}");
}

// A token is renewed 300 s before it expires, but not sooner than 60 s after it was issued: 7200
// gives 6900, 361 gives 61, and both 360 and -10 give 60. A missing or non-integer lifetime counts
// as 7200 s.
TEST_F(FeishuTableClientHttpTest, TokenIsReusedUntilItsUsableLifeEnds) {
  struct Case {
    const char* name;
    std::optional<Json> expire;
    // Age in seconds at which the next call must fetch a new token. The value 1e9 marks the case
    // where no renewal is expected.
    double renewAfterSeconds;
  };
  const std::vector<Case> cases = {
      {"7200 s", Json(7200), 6900}, {"361 s", Json(361), 61},       {"360 s", Json(360), 60},
      {"negative", Json(-10), 60},  {"missing", std::nullopt, 6900}, {"not an integer", Json("7200"), 6900},
      {"beyond any date", Json(std::numeric_limits<std::int64_t>::max()), 1e9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloudStandIn::Options options;
    options.expire = c.expire;
    std::string error;
    // The lifetime is fixed when the server starts, so each case needs its own. Its numbering of
    // tokens also starts afresh, which is why every case begins with t-1.
    auto own = CloudStandIn::start(options, &error);
    ASSERT_TRUE(own) << error;
    config.appID = options.appID;
    config.appSecret = options.appSecret;
    FeishuTableClient::Options clientOptions;
    clientOptions.api = own->baseUrl();
    // A clock of its own keeps the time advanced in one case from adding to the next.
    runtime::ManualClock localClock;
    FeishuTableClient tokenClient(config, transport, localClock, clientOptions);

    EXPECT_EQ(tokenClient.tenantToken(), "t-1");
    // One second before the limit the first token must still be in use, and the server must have
    // issued no other.
    localClock.advance(runtime::fromSeconds(c.renewAfterSeconds - 1));
    EXPECT_EQ(tokenClient.tenantToken(), "t-1");
    EXPECT_EQ(own->issuedTokens(), 1);
    localClock.advance(runtime::fromSeconds(1));
    // The limit itself already counts as expired, so the token changes at exactly this second.
    // With the largest 64-bit lifetime it must still be t-1 after 1e9 seconds, which an
    // overflowing expiry time would break.
    EXPECT_EQ(tokenClient.tenantToken(), c.renewAfterSeconds < 1e9 ? "t-2" : "t-1");
  }
}

TEST_F(FeishuTableClientHttpTest, EveryLinkFormFindsTheDocument) {
  const std::string app = standIn->options().appToken;
  // The wiki node leads to the same document as the other links, so one expected app token serves
  // all cases.
  standIn->addWikiNode("wikcnNodeToken0000000000001", app);
  standIn->setItems(CloudStandIn::generatedItems(3));
  struct Case {
    const char* name;
    std::string link;
    bool wikiLookup;
  };
  const std::vector<Case> cases = {
      {"bare app token", "  " + app + " ", false},
      {"base link with a table parameter", "https://tenant.example/base/" + app + "?table=tblOther&view=vewX", false},
      {"base link with a trailing slash", "http://tenant.example/base/" + app + "/", false},
      {"wiki link", "https://tenant.example/wiki/wikcnNodeToken0000000000001?table=tblOther#frag", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves only this case's requests in the list, so that sent[0] is the new client's token
    // request and sent[1] the wiki lookup, if there is one.
    standIn->clearRequests();
    config.link = c.link;
    auto linkClient = client();
    // Resolving first and fetching afterwards makes the client need the document twice; the count
    // below shows that the wiki lookup is still made once.
    EXPECT_EQ(linkClient.resolveAppToken(), app);
    EXPECT_EQ(linkClient.fetchAll().rows.size(), 3U);
    const auto sent = standIn->requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(standIn->requestCount(Endpoint::wikiNode), c.wikiLookup ? 1U : 0U) << "the link is read once";
    if (c.wikiLookup) {
      // The node token must arrive without the query and the fragment that followed it in the
      // link.
      EXPECT_EQ(sent[1].query, (std::vector<std::pair<std::string, std::string>>{
                                   {"token", "wikcnNodeToken0000000000001"}, {"obj_type", "wiki"}}));
      // Taken from the server's count instead of a fixed t-1, because the clients of the earlier
      // cases drew their tokens from the same server.
      EXPECT_EQ(sent[1].authorization, "Bearer t-" + std::to_string(standIn->issuedTokens()));
    }
    // The table always comes from the table list, never from the link's table parameter.
    EXPECT_NE(sent.back().path.find("/tables/" + standIn->options().tableID + "/"), std::string::npos);
  }
}

TEST_F(FeishuTableClientHttpTest, LinkFailuresHaveTheirTexts) {
  // This node exists but names no document. The lookup itself succeeds, which is why its expected
  // text carries code 0 and not -1.
  standIn->addWikiNode("wikcnEmptyNode", std::nullopt);
  struct Case {
    const char* name;
    std::string link;
    std::optional<Fault> wikiFault;
    std::string text;
  };
  // Expected after the message whenever the wiki lookup is refused, be it the service's own
  // message or the fallback. The code follows it, except in the permission text, where the code
  // comes earlier and the permission hint follows instead.
  const std::string wikiSentence = "（需要 wiki:wiki:readonly 权限，或把表格移到「我的空间」用 /base/ 链接）";
  const std::vector<Case> cases = {
      {"empty link", "", std::nullopt, "还没填表格链接（code -1）"},
      {"blank link", " \n\t", std::nullopt, "还没填表格链接（code -1）"},
      {"non-web scheme", "ftp://tenant.example/base/abc", std::nullopt, "链接格式不对（code -1）"},
      {"no scheme", "tenant.example/base/abc", std::nullopt, "链接格式不对（code -1）"},
      {"blank inside", "https://tenant.example/base/a bc", std::nullopt, "链接格式不对（code -1）"},
      {"bad escape", "https://tenant.example/base/abc%zz", std::nullopt, "链接格式不对（code -1）"},
      {"one path segment", "https://tenant.example/base", std::nullopt, "链接里没有 app_token（code -1）"},
      {"no path", "https://tenant.example", std::nullopt, "链接里没有 app_token（code -1）"},
      {"other document kind", "https://tenant.example/docx/abc", std::nullopt,
       "链接不是多维表格（应为 /base/ 或 /wiki/）（code -1）"},
      {"wiki node without document", "https://tenant.example/wiki/wikcnEmptyNode", std::nullopt,
       "知识库节点里没有 obj_token（code 0）"},
      {"wiki lookup refused", "https://tenant.example/wiki/wikcnAnyNode",
       Fault::json(400, {{"code", 131006}, {"msg", "permission denied"}}),
       "permission denied" + wikiSentence + "（code 131006）"},
      {"wiki lookup refused without a message", "https://tenant.example/wiki/wikcnAnyNode",
       Fault::reply(502, "<html>Bad Gateway</html>", "text/html"), "解析知识库节点失败" + wikiSentence + "（code -1）"},
      {"wiki lookup refused for want of permission", "https://tenant.example/wiki/wikcnAnyNode",
       Fault::json(403, {{"code", 99991672}, {"msg", "scope missing"}}),
       "权限不足（code 99991672）：scope missing" + wikiSentence + kPermissionHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults stay on the shared server until cleared, so one case's wiki fault would otherwise
    // answer the next case's lookup.
    standIn->clearFaults();
    if (c.wikiFault) standIn->addFault(Endpoint::wikiNode, 0, *c.wikiFault);
    config.link = c.link;
    auto linkClient = client();
    EXPECT_EQ(failureOf([&] { linkClient.fetchAll(); }), c.text);
  }
}

TEST_F(FeishuTableClientHttpTest, RefusedAndBrokenRepliesHaveTheirTexts) {
  standIn->setItems(CloudStandIn::generatedItems(3));
  struct Case {
    const char* name;
    // The step that gets the bad reply. The steps before it are answered normally, so a record
    // page fault is met only after the token and the table list have succeeded.
    Endpoint endpoint;
    Fault fault;
    std::string text;
  };
  // A reply counts as good only if both the HTTP status and the code say so: status 500 with code
  // 0 fails, and so does status 200 with code 1254045. A message such as "ok" or "success" in a
  // failed reply is replaced by a text that names the actual problem.
  const std::vector<Case> cases = {
      {"token refused with a message", Endpoint::token, Fault::json(200, {{"code", 10003}, {"msg", "invalid param"}}),
       "invalid param（code 10003）"},
      {"token refused without a message", Endpoint::token, Fault::json(500, {{"code", 10014}}),
       "获取 tenant_access_token 失败（code 10014）"},
      {"token reply whose code is text", Endpoint::token, Fault::json(200, {{"code", "0"}, {"msg", "success"}}),
       "云端的回复无法读取：code 不是有效的数字（code -1）"},
      {"token reply without a token", Endpoint::token, Fault::json(200, {{"code", 0}}),
       "获取 tenant_access_token 失败：回复里没有 tenant_access_token（code 0）"},
      {"token reply without a token that says ok", Endpoint::token, Fault::json(200, {{"code", 0}, {"msg", "ok"}}),
       "获取 tenant_access_token 失败：回复里没有 tenant_access_token（code 0）"},
      {"table list is empty", Endpoint::tableList,
       Fault::json(200, {{"code", 0}, {"data", {{"items", Json::array()}}}}), "这张多维表格里没有数据表（code -1）"},
      {"table list without a text identifier", Endpoint::tableList,
       Fault::json(200, {{"code", 0}, {"data", {{"items", {{{"table_id", 5}}}}}}}),
       "这张多维表格里没有数据表（code -1）"},
      {"status 200 with a non-zero code", Endpoint::recordPage,
       Fault::json(200, {{"code", 1254045}, {"msg", "FieldNameNotFound"}}), "FieldNameNotFound（code 1254045）"},
      {"status 500 with code 0", Endpoint::recordPage, Fault::json(500, {{"code", 0}}), "接口返回异常：HTTP 500（code 0）"},
      {"status 502 with code 0 that says success", Endpoint::recordPage,
       Fault::json(502, {{"code", 0}, {"msg", "success"}}), "接口返回异常：HTTP 502（code 0）"},
      {"permission code", Endpoint::recordPage, Fault::json(200, {{"code", 99991672}, {"msg", "Access denied"}}),
       "权限不足（code 99991672）：Access denied" + kPermissionHint},
      {"status 403", Endpoint::recordPage, Fault::json(403, {{"code", 1254302}, {"msg", "RolePermNotAllow"}}),
       "权限不足（code 1254302）：RolePermNotAllow" + kPermissionHint},
      {"not JSON", Endpoint::recordPage, Fault::reply(200, "<html>maintenance</html>", "text/html"),
       "接口返回异常（code -1）"},
      {"JSON but not an object", Endpoint::recordPage, Fault::reply(200, "[0]"), "接口返回异常（code -1）"},
      {"success without data", Endpoint::recordPage, Fault::json(200, {{"code", 0}, {"msg", "ok"}}),
       "云端的回复无法读取：没有 data（code -1）"},
      {"items that are not a list", Endpoint::recordPage,
       Fault::json(200, {{"code", 0}, {"data", {{"items", "x"}, {"has_more", false}}}}),
       "云端的回复无法读取：items 不是列表（code -1）"},
      {"more pages without a page token", Endpoint::recordPage,
       Fault::json(200, {{"code", 0}, {"data", {{"items", Json::array()}, {"has_more", true}}}}),
       "云端的回复无法读取：说有下一页却没有 page_token（code -1）"},
      {"the same page token again", Endpoint::recordPage, Fault::repeatPageToken(),
       "云端分页异常：page_token 重复（code -1）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standIn->clearFaults();
    standIn->addFault(c.endpoint, 0, c.fault);
    // A new client for each case holds no token yet, so the faults on the token endpoint are
    // reached as well.
    auto failing = client();
    const std::string text = failureOf([&] { failing.fetchAll(); });
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.find(standIn->options().appSecret), std::string::npos);
    // Tokens issued by the server begin with "t-", so none may appear in the text. A new case
    // whose expected text happens to contain these two characters would fail here.
    EXPECT_EQ(text.find("t-"), std::string::npos);
  }
}

TEST_F(FeishuTableClientHttpTest, AWrongSecretIsRefusedWithoutShowingIt) {
  config.appSecret = "WrongSecretWrongSecretWrongSecre";
  auto c = client();
  const std::string text = failureOf([&] { c.fetchAll(); });
  EXPECT_EQ(text, "app secret invalid（code 10014）");
  // The assertion above already fixes the whole text; this one states the rule by itself, so it
  // still holds if the wording changes.
  EXPECT_EQ(text.find(config.appSecret), std::string::npos);
}

TEST_F(FeishuTableClientHttpTest, OversizedStalledAndRefusedConnectionsEndWithAnError) {
  {
    SCOPED_TRACE("a reply of many megabytes");
    // 40 MiB is more than the client accepts. It stops reading midway, which libcurl reports as
    // write error 23.
    standIn->addFault(Endpoint::recordPage, 0, Fault::hugeBody(40 * 1024 * 1024));
    auto c = client();
    EXPECT_EQ(failureOf([&] { c.fetchAll(); }), "云端回复过大，已停止读取（code 23）");
    standIn->clearFaults();
  }
  {
    SCOPED_TRACE("a server that stalls");
    standIn->addFault(Endpoint::tableList, 0, Fault::stall());
    FeishuTableClient::Options options;
    // Shortened so that the test does not have to sit out the usual timeout.
    options.timeout = std::chrono::milliseconds(300);
    auto c = client(options);
    EXPECT_EQ(failureOf([&] { c.fetchAll(); }), "请求超时（20s）（code 28）");
  }
  {
    SCOPED_TRACE("a plain server spoken to over https");
    FeishuTableClient::Options options;
    // The server speaks plain HTTP, so the TLS handshake fails before any request is sent, and
    // libcurl reports 35. The client is built directly because the fixture's helper would replace
    // this address.
    options.api = "https://127.0.0.1:" + std::to_string(standIn->port()) + "/open-apis";
    FeishuTableClient c(config, transport, clock, options);
    EXPECT_EQ(failureOf([&] { c.fetchAll(); }), "安全连接失败：证书校验或 TLS 握手未通过（code 35）");
  }
  {
    SCOPED_TRACE("nothing listens");
    // The address is taken while the server still runs; once it has stopped, connections to that
    // port are refused.
    const std::string base = standIn->baseUrl();
    standIn->stop();
    FeishuTableClient::Options options;
    options.api = base;
    FeishuTableClient c(config, transport, clock, options);
    // Caught here instead of through failureOf, because the exception's own fields are checked
    // too. An http of -1 means that no reply, and so no status, was received.
    try {
      c.fetchAll();
      // Without this the test would pass silently if nothing were thrown.
      ADD_FAILURE() << "no error";
    } catch (const APIError& e) {
      EXPECT_EQ(e.http, -1);
      EXPECT_EQ(e.code, 7);  // could not connect
      EXPECT_EQ(FeishuTableClient::describe(e), "无法连接到云端服务器（code 7）");
    }
  }
}

// The HTTP library's error numbers of the failures a user meets most, by the kind the cloud layer
// words in the page's language; every other number keeps the library's own description.
TEST(CurlHttpTransportTest, CommonFailuresHaveTheirKind) {
  using Kind = HttpFailure::Kind;
  struct Case {
    long code;
    Kind kind;
  };
  // Several numbers share a kind: 5 and 6 are a proxy and a host name that did not resolve, while
  // 35, 58, 60 and 77 concern the handshake and certificates. The last two, 56 and 52, stand for
  // the numbers without a kind of their own.
  const std::vector<Case> cases = {
      {5, Kind::nameLookup},         {6, Kind::nameLookup},        {7, Kind::couldNotConnect},
      {28, Kind::timedOut},          {35, Kind::secureConnection}, {58, Kind::secureConnection},
      {60, Kind::secureConnection},  {77, Kind::secureConnection}, {63, Kind::replyTooLarge},
      {42, Kind::cancelled},         {56, Kind::other},            {52, Kind::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CurlHttpTransport::failureKind(c.code), c.kind);
  }
}

}  // namespace
}  // namespace kadenzo
