#include "cloud/FeishuTableClient.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <variant>

#include "cloud/HttpTransport.h"
#include "cloud/WebAddress.h"
#include "models/KeySignature.h"
#include "models/NumberText.h"
#include "models/SongIdentityNormalizer.h"
#include "models/TextLimit.h"
#include "models/UnicodeText.h"

#ifndef KADENZO_FEISHU_API_BASE
#define KADENZO_FEISHU_API_BASE "https://open.feishu.cn/open-apis"
#endif

namespace kadenzo {

namespace {

using Json = FeishuTableClient::Json;
using APIError = FeishuTableClient::APIError;

constexpr std::int64_t kPermissionCodeApp = 99991672;
constexpr std::int64_t kPermissionCodeTenant = 99991673;
constexpr std::string_view kPermissionHint = "\n   → 到「权限管理」开通 bitable:app，并重新创建版本发布。";
constexpr std::string_view kWikiPermissionSentence = "（需要 wiki:wiki:readonly 权限，或把表格移到「我的空间」用 /base/ 链接）";

// ---- JSON reading ----

// The reply body as a JSON object; anything else reads as an empty object.
Json parseObject(const std::string& body) {
  Json j = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return Json::object();
  return j;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool inInt64Range(double d) { return d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

// A JSON integer within the 64-bit signed range.
std::optional<std::int64_t> exactInteger(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// A JSON integer, or a number with no fractional part, within the 64-bit range.
std::optional<std::int64_t> integerMember(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || !inInt64Range(d)) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return exactInteger(*v);
}

std::string trimmed(std::string_view s) { return text::trimWhitespaceAndNewlines(s); }

// The reply's `msg`, cut to the length of outside texts, or `fallback` when it has none.
std::string messageOf(const Json& object, std::string_view fallback) {
  const auto msg = stringMember(object, "msg");
  return msg ? text::limitOutsideText(*msg) : std::string(fallback);
}

APIError unreadableReply(long http, std::string_view reason) {
  return APIError(http, -1, std::string(FeishuTableClient::kUnreadableReplyText) + std::string(reason));
}

// The reply's `code`; none when it has none. A code of another kind (the text "0") is no code
// the app can read: it neither says success nor names a failure.
std::optional<std::int64_t> replyCode(const Json& object, long http) {
  if (member(object, "code") == nullptr) return std::nullopt;
  const auto code = integerMember(object, "code");
  if (!code) throw unreadableReply(http, FeishuTableClient::kCodeNotNumberReason);
  return code;
}

APIError linkError(std::string_view text) { return APIError(0, -1, std::string(text)); }

using SkipReason = FeishuTableClient::SkipReason;

// A record's id, or why it cannot serve as one.
std::variant<std::string, SkipReason> recordIDOf(const Json& item) {
  if (!item.is_object()) return SkipReason::notAnObject;
  const Json* id = member(item, "record_id");
  if (id == nullptr) return SkipReason::noRecordID;
  if (!id->is_string()) return SkipReason::recordIDNotText;
  const auto& text = id->get_ref<const std::string&>();
  if (text.size() > FeishuTableClient::kMaxRecordIDBytes) return SkipReason::recordIDTooLong;
  return text;
}

// A cell of a kind that holds text (plain, rich-text segments, or an object with its text), even
// an empty one; numbers, booleans and null hold none.
bool holdsText(const Json& cell) { return cell.is_string() || cell.is_array() || cell.is_object(); }

// now + seconds, saturating at the latest representable time.
runtime::MonotonicTime addSeconds(runtime::MonotonicTime now, std::int64_t seconds) {
  using namespace std::chrono;
  const auto room = duration_cast<std::chrono::seconds>(runtime::MonotonicTime::max() - now).count();
  if (seconds >= room) return runtime::MonotonicTime::max();
  return now + std::chrono::seconds(seconds);
}

}  // namespace

// ---- APIError ----

FeishuTableClient::APIError::APIError(long httpStatus, std::int64_t serviceCode, std::string text)
    : http(httpStatus), code(serviceCode), message(std::move(text)) {
  if (isPermissionFailure()) {
    description_ = "权限不足（code " + std::to_string(code) + "）：" + message;
  } else {
    description_ = message + "（code " + std::to_string(code) + "）";
  }
}

bool FeishuTableClient::APIError::isPermissionFailure() const {
  return code == kPermissionCodeApp || code == kPermissionCodeTenant || http == 403;
}

// ---- client ----

std::string FeishuTableClient::defaultApiBase() { return KADENZO_FEISHU_API_BASE; }

FeishuTableClient::FeishuTableClient(FeishuConfig config, HttpTransport& transport, const runtime::Clock& clock,
                                     Options options)
    : config_(std::move(config)),
      api_(options.api),
      tableID_(trimmed(config_.tableID)),
      transport_(transport),
      clock_(clock),
      options_(std::move(options)) {}

FeishuTableClient::Reply FeishuTableClient::send(std::string_view path, std::string_view method, const Query& query,
                                                 const Json* body, bool authorized) {
  const auto base = web::checkedApiBase(api_);
  if (!base) throw APIError(0, -1, "URL 构造失败");
  HttpRequest request;
  request.url = *base + std::string(path);
  for (std::size_t i = 0; i < query.size(); ++i) {
    request.url += i == 0 ? '?' : '&';
    request.url += web::percentEncoded(query[i].first) + "=" + web::percentEncoded(query[i].second);
  }
  request.method = std::string(method);
  request.timeout = options_.timeout;
  request.maxReplyBytes = options_.maxReplyBytes;
  request.cancelled = options_.cancelled;
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  if (authorized) request.headers.emplace_back("Authorization", "Bearer " + tenantToken());
  if (body != nullptr) {
    request.hasBody = true;
    request.body = body->dump();
  }

  HttpResult result = transport_.perform(request);
  if (auto* failure = std::get_if<HttpFailure>(&result)) {
    switch (failure->kind) {
      case HttpFailure::Kind::nameLookup:
        throw APIError(-1, failure->code, "域名解析失败");
      case HttpFailure::Kind::couldNotConnect:
        throw APIError(-1, failure->code, std::string(kCouldNotConnectText));
      case HttpFailure::Kind::timedOut:
        throw APIError(-1, failure->code, "请求超时（20s）");
      case HttpFailure::Kind::secureConnection:
        throw APIError(-1, failure->code, std::string(kSecureConnectionText));
      case HttpFailure::Kind::replyTooLarge:
        throw APIError(-1, failure->code, std::string(kReplyTooLargeText));
      case HttpFailure::Kind::cancelled:
        throw APIError(-1, failure->code, "请求已取消");
      case HttpFailure::Kind::other:
        break;
    }
    throw APIError(-1, failure->code, std::string(kNetworkFailureText) + text::limitOutsideText(failure->description));
  }
  auto& reply = std::get<HttpReply>(result);
  return Reply{std::move(reply.body), reply.status};
}

std::string FeishuTableClient::tenantToken() {
  if (token_ && clock_.monotonicNow() < tokenExpiry_) return *token_;

  const Json body = {{"app_id", trimmed(config_.appID)}, {"app_secret", trimmed(config_.appSecret)}};
  const Reply reply = send("/auth/v3/tenant_access_token/internal", "POST", {}, &body, /*authorized=*/false);
  const Json object = parseObject(reply.body);
  const auto code = replyCode(object, reply.http);
  auto token = stringMember(object, "tenant_access_token");
  if (code == 0 && token) {
    token_ = std::move(token);
    const std::int64_t expire = integerMember(object, "expire").value_or(7200);
    const std::int64_t usable = expire > 360 ? expire - 300 : 60;
    tokenExpiry_ = addSeconds(clock_.monotonicNow(), usable);
    return *token_;
  }
  // A reply whose code says success names no failure of its own: what failed is the missing token.
  APIError refused(reply.http, code.value_or(-1),
                   code == 0 ? std::string(kNoTokenText) : messageOf(object, "获取 tenant_access_token 失败"));
  refused.credentialsRefused = true;
  throw refused;
}

FeishuTableClient::Json FeishuTableClient::decode(const Reply& reply) const {
  Json object = parseObject(reply.body);
  const std::int64_t code = replyCode(object, reply.http).value_or(-1);
  if (code == 0 && reply.http >= 200 && reply.http <= 299) return object;
  // The words of a reply whose code says success ("success", "ok") never describe a failure: the
  // HTTP status does.
  if (code == 0) throw APIError(reply.http, code, std::string(kHttpFailureText) + std::to_string(reply.http));
  throw APIError(reply.http, code, messageOf(object, "接口返回异常"));
}

std::string FeishuTableClient::resolveAppToken() {
  if (!appToken_.empty()) return appToken_;

  const std::string link = trimmed(config_.link);
  if (link.empty()) throw linkError("还没填表格链接");

  std::string found;
  if (link.find('/') == std::string::npos) {
    found = link;
  } else {
    const std::optional<std::vector<std::string>> segments = web::linkPathSegments(link);
    if (!segments) throw linkError("链接格式不对");
    if (segments->size() < 2) throw linkError("链接里没有 app_token");
    const std::string& kind = (*segments)[0];
    if (kind == "base") {
      found = (*segments)[1];
    } else if (kind == "wiki") {
      const Reply reply = send("/wiki/v2/spaces/get_node", "GET",
                               {{"token", (*segments)[1]}, {"obj_type", "wiki"}}, nullptr, /*authorized=*/true);
      const Json object = parseObject(reply.body);
      const auto code = replyCode(object, reply.http);
      if (code == 0) {
        const Json* data = member(object, "data");
        const Json* node = data != nullptr ? member(*data, "node") : nullptr;
        const auto objToken = node != nullptr ? stringMember(*node, "obj_token") : std::nullopt;
        if (!objToken) throw APIError(reply.http, 0, "知识库节点里没有 obj_token");
        found = *objToken;
      } else {
        throw APIError(reply.http, code.value_or(-1),
                       messageOf(object, "解析知识库节点失败") + std::string(kWikiPermissionSentence));
      }
    } else {
      throw linkError("链接不是多维表格（应为 /base/ 或 /wiki/）");
    }
  }
  appToken_ = std::move(found);
  return appToken_;
}

std::string FeishuTableClient::resolveTableID() {
  if (!tableID_.empty()) return tableID_;

  const std::string app = resolveAppToken();
  const Reply reply =
      send("/bitable/v1/apps/" + web::percentEncoded(app) + "/tables", "GET", {{"page_size", "100"}}, nullptr, true);
  const Json object = decode(reply);
  const Json* data = member(object, "data");
  const Json* items = data != nullptr ? member(*data, "items") : nullptr;
  if (items != nullptr && items->is_array() && !items->empty()) {
    if (auto id = stringMember(items->front(), "table_id")) {
      tableID_ = std::move(*id);
      return tableID_;
    }
  }
  throw APIError(reply.http, -1, "这张多维表格里没有数据表");
}

FeishuTableClient::Fetch FeishuTableClient::fetchAll() {
  const std::string app = resolveAppToken();
  const std::string table = resolveTableID();
  const std::string path = "/bitable/v1/apps/" + web::percentEncoded(app) + "/tables/" + web::percentEncoded(table) +
                           "/records/search";
  const Json emptyBody = Json::object();

  std::optional<std::string> pageToken;
  std::unordered_set<std::string> seenTokens;
  // Every record id received: a fetch that gets one twice (pages that repeat earlier ones) is not
  // the whole table, however many records it counts.
  std::unordered_set<std::string> seenIDs;
  Fetch fetch;
  // The table's size as the first page gives it: a fetch that ends short of it is incomplete, and
  // the sync must not take it for the whole table.
  std::optional<std::int64_t> total;
  long lastHttp = -1;
  std::size_t page = 1;
  for (;; ++page) {
    Query query{{"page_size", "500"}};
    if (pageToken) query.emplace_back("page_token", *pageToken);
    const Reply reply = send(path, "POST", query, &emptyBody, true);
    const Json object = decode(reply);
    const RecordPage records = readRecordPage(object, reply.http);
    if (page == 1) total = records.total;
    lastHttp = reply.http;
    // What the page says of the next one is judged first: a server that serves the same page
    // again is named as such, not by the records it repeats.
    if (records.hasMore) {
      if (!records.pageToken) throw unreadableReply(reply.http, kNoPageTokenReason);
      if (!seenTokens.insert(*records.pageToken).second) {
        throw APIError(reply.http, -1, std::string(kRepeatedPageTokenText));
      }
      // A server that hands out new page tokens without end would otherwise keep the sync running.
      if (page >= options_.maxPages) {
        throw APIError(reply.http, -1,
                       std::string(kEndlessPagesText) + std::to_string(options_.maxPages) +
                           std::string(kEndlessPagesTail));
      }
    }
    if (records.items != nullptr) {
      for (const Json& item : *records.items) {
        ++fetch.received;
        std::variant<std::string, SkipReason> id = recordIDOf(item);
        if (const auto* why = std::get_if<SkipReason>(&id)) {
          ++fetch.skipped[static_cast<std::size_t>(*why)];
          ++fetch.withoutUsableID;
          continue;
        }
        std::string& recordID = std::get<std::string>(id);
        if (!seenIDs.insert(recordID).second) throw unreadableReply(reply.http, kRepeatedRecordReason);
        std::variant<CloudSong, SkipReason> read = row(recordID, item);
        if (auto* song = std::get_if<CloudSong>(&read)) {
          fetch.rows.push_back(std::move(*song));
        } else {
          ++fetch.skipped[static_cast<std::size_t>(std::get<SkipReason>(read))];
          fetch.unreadableIDs.push_back(std::move(recordID));
        }
      }
    }
    // A table holds at least what it has sent: a smaller total (0 on a last page without items)
    // would end the fetch as if the records received were all there is.
    if (records.total && *records.total < fetch.received) {
      throw unreadableReply(reply.http, std::string(kTotalBelowReceivedReason) + std::to_string(*records.total) +
                                            std::string(kTotalBelowReceivedMiddle) + std::to_string(fetch.received) +
                                            std::string(kTotalBelowReceivedTail));
    }

    if (!records.hasMore) break;
    pageToken = records.pageToken;
  }
  if (total && fetch.received < *total) {
    throw APIError(lastHttp, -1,
                   std::string(kIncompleteText) + std::to_string(*total) + std::string(kIncompleteReceived) +
                       std::to_string(fetch.received) + std::string(kIncompleteTail));
  }
  // Records that say nothing the app can read (a renamed column) are no empty table either.
  if (fetch.received > 0 && fetch.rows.empty()) {
    throw APIError(lastHttp, -1, std::string(kNoReadableRecordsText) + fetch.skippedText());
  }
  // Pages that hold nothing and name no total say nothing about the table, unless there is only
  // the one: that is an empty table.
  if (fetch.received == 0 && !total && page > 1) throw unreadableReply(lastHttp, kNoTotalReason);
  return fetch;
}

// A page that says it succeeded is read only when it says what it holds: its `data` is an object,
// its `items` (when present) a list and its `total` (when present) a whole number of at least 0,
// and only a total of exactly 0 may stand without the list. Anything else would be taken for an
// empty or shorter table, and the sync would delete mirrored rows the cloud still holds.
FeishuTableClient::RecordPage FeishuTableClient::readRecordPage(const Json& object, long http) {
  const Json* data = member(object, "data");
  if (data == nullptr) throw unreadableReply(http, kNoDataReason);
  if (!data->is_object()) throw unreadableReply(http, kDataNotObjectReason);
  RecordPage page;
  page.items = member(*data, "items");
  if (page.items != nullptr && !page.items->is_array()) throw unreadableReply(http, kItemsNotListReason);
  if (member(*data, "total") != nullptr) {
    page.total = integerMember(*data, "total");
    if (!page.total || *page.total < 0) throw unreadableReply(http, kBadTotalReason);
  }
  if (page.items == nullptr && page.total != 0) throw unreadableReply(http, kNoItemsReason);
  // A field of the wrong kind never reads as its default: "true" as text taken for false would end
  // the fetch after this page.
  const Json* hasMore = member(*data, "has_more");
  if (hasMore != nullptr) {
    if (!hasMore->is_boolean()) throw unreadableReply(http, kHasMoreNotBoolReason);
    page.hasMore = hasMore->get<bool>();
  }
  // A last page may name no next page with null; a page that goes on without a token is caught
  // where the next page is asked for.
  if (const Json* pageToken = member(*data, "page_token"); pageToken != nullptr && !pageToken->is_null()) {
    if (!pageToken->is_string()) throw unreadableReply(http, kPageTokenNotTextReason);
    page.pageToken = pageToken->get<std::string>();
  }
  // A page that names a next page may go on: only has_more says that it is the last. (A last page
  // that says so may still carry a token.)
  if (hasMore == nullptr && page.pageToken && !page.pageToken->empty()) {
    throw unreadableReply(http, kPageTokenWithoutHasMoreReason);
  }
  return page;
}

std::variant<CloudSong, FeishuTableClient::SkipReason> FeishuTableClient::row(std::string recordID, const Json& item) {
  const Json* fieldsValue = member(item, "fields");
  if (fieldsValue != nullptr && !fieldsValue->is_object()) return SkipReason::fieldsNotObject;
  static const Json kNoFields = Json::object();
  const Json& fields = fieldsValue != nullptr ? *fieldsValue : kNoFields;

  const Json* songNameValue = member(fields, "歌名");
  if (songNameValue != nullptr && !holdsText(*songNameValue)) return SkipReason::songNameNotText;
  std::string songName = text(songNameValue);
  if (songName.empty()) return SkipReason::noSongName;
  std::string artist = text(member(fields, "歌手"));

  const std::string modeText = text(member(fields, "调式"));
  auto key = KeySignature::parse(text(member(fields, "调")), modeText);
  if (!key) {
    const auto n = intValue(member(fields, "音级"));
    const auto root = n ? PitchClass::fromRawValue(*n) : std::nullopt;
    if (!root) return SkipReason::noKey;
    key = KeySignature{*root, KeyMode::parse(modeText).value_or(KeyMode::major)};
  }

  std::string updatedAt;
  if (const auto u = intValue(member(fields, "更新时间"))) {
    if (*u > 1'000'000'000'000) {
      updatedAt = std::to_string(*u);
    } else {
      constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
      if (*u <= kLimit && *u >= std::numeric_limits<std::int64_t>::min() / 1000) updatedAt = std::to_string(*u * 1000);
    }
  }

  std::string songKey = SongIdentityNormalizer::key(songName, artist);
  return CloudSong{std::move(recordID), std::move(songName), std::move(artist), *key, std::move(updatedAt),
                   std::move(songKey)};
}

std::int64_t FeishuTableClient::count() {
  const std::string app = resolveAppToken();
  const std::string table = resolveTableID();
  const Json emptyBody = Json::object();
  const Reply reply = send("/bitable/v1/apps/" + web::percentEncoded(app) + "/tables/" + web::percentEncoded(table) +
                               "/records/search",
                           "POST", {{"page_size", "1"}}, &emptyBody, true);
  const Json object = decode(reply);
  const RecordPage records = readRecordPage(object, reply.http);
  if (records.total) return *records.total;
  // Without a total only the one empty page of an empty table tells the count.
  if (records.items->empty() && !records.hasMore) return 0;
  throw unreadableReply(reply.http, kNoTotalReason);
}

std::string_view FeishuTableClient::skipReasonText(SkipReason reason) {
  switch (reason) {
    case SkipReason::notAnObject:
      return "不是对象";
    case SkipReason::noRecordID:
      return "没有 record_id";
    case SkipReason::recordIDNotText:
      return "record_id 不是文本";
    case SkipReason::recordIDTooLong:
      return "record_id 过长";
    case SkipReason::fieldsNotObject:
      return "fields 不是对象";
    case SkipReason::songNameNotText:
      return "「歌名」不是文本";
    case SkipReason::noSongName:
      return "没有「歌名」";
    case SkipReason::noKey:
      return "「调」和「音级」都读不出基调";
  }
  return "";
}

std::int64_t FeishuTableClient::Fetch::skippedCount() const {
  std::int64_t n = 0;
  for (const std::int64_t count : skipped) n += count;
  return n;
}

std::string FeishuTableClient::Fetch::skippedText() const {
  std::array<std::size_t, kSkipReasonCount> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return skipped[a] > skipped[b]; });
  std::string text;
  for (const std::size_t i : order) {
    if (skipped[i] == 0) continue;
    if (!text.empty()) text += "、";
    const std::string_view reason = skipReasonText(static_cast<SkipReason>(i));
    // A blank between the count word and a reason that begins with a Latin name.
    text += std::to_string(skipped[i]) + (static_cast<unsigned char>(reason.front()) < 0x80 ? " 条 " : " 条") + std::string(reason);
  }
  return text;
}

// ---- cells ----

std::string FeishuTableClient::text(const Json* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return text::limitOutsideText(trimmed(value->get_ref<const std::string&>()));
  if (value->is_array()) {
    std::string joined;
    for (const Json& segment : *value) {
      if (!segment.is_object()) return {};
      if (const auto t = stringMember(segment, "text")) joined += *t;
    }
    return text::limitOutsideText(trimmed(joined));
  }
  if (value->is_object()) {
    const auto t = stringMember(*value, "text");
    return t ? text::limitOutsideText(trimmed(*t)) : std::string{};
  }
  return {};
}

std::optional<std::int64_t> FeishuTableClient::intValue(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_float()) {
    const double rounded = std::round(value->get<double>());  // halves away from zero
    if (!std::isfinite(rounded) || !inInt64Range(rounded)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
  }
  if (value->is_string()) return text::parseInteger(text::trimWhitespace(value->get_ref<const std::string&>()));
  return exactInteger(*value);
}

// ---- texts ----

std::string FeishuTableClient::describe(const std::exception& error) {
  if (const auto* api = dynamic_cast<const APIError*>(&error)) {
    std::string text = api->errorDescription();
    if (api->isPermissionFailure()) text += kPermissionHint;
    return text;
  }
  return error.what();
}

std::string FeishuTableClient::describe(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describe(e);
  } catch (...) {
  }
  return "未知错误";
}

}  // namespace kadenzo
