#include "cloud/FeishuTableClient.h"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <variant>

#include "cloud/HttpTransport.h"
#include "models/KeySignature.h"
#include "models/NumberText.h"
#include "models/SongIdentityNormalizer.h"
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

// ---- addresses ----

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '~';
}

// Every byte but letters, digits, "-", "_" and "~" is percent-encoded, so that a token taken from
// a link or a setting stays one path segment or one query value ("." and ".." included).
std::string percentEncoded(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexValue(s[i + 1]);
    const int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string asciiLowercased(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The base address when it can carry requests: https to any host, or plain http to a loopback
// host; no query or fragment, no blanks or control characters.
std::optional<std::string> checkedBase(std::string_view api) {
  for (const char ch : api) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || ch == '?' || ch == '#') return std::nullopt;
  }
  const auto schemeEnd = api.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string scheme = asciiLowercased(api.substr(0, schemeEnd));
  const std::string_view rest = api.substr(schemeEnd + 3);
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return std::nullopt;
  if (scheme == "https") return std::string(api);
  if (scheme == "http" && isLoopbackHost(asciiLowercased(host))) return std::string(api);
  return std::nullopt;
}

// ---- link reading ----

struct LinkPath {
  bool readable = false;
  std::vector<std::string> segments;
};

// The path segments of a web link ("/" entries left out, each percent-decoded); not readable when
// it has no scheme, a scheme other than http(s), blanks or control characters, or bad escapes.
LinkPath readWebLink(std::string_view link) {
  LinkPath result;
  for (const char ch : link) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return result;
  }
  const auto colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0) return result;
  const std::string_view scheme = link.substr(0, colon);
  if (scheme.find_first_of("/?#") != std::string_view::npos) return result;
  const auto isSchemeChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  const bool alphaFirst = (scheme[0] >= 'A' && scheme[0] <= 'Z') || (scheme[0] >= 'a' && scheme[0] <= 'z');
  for (const char c : scheme) {
    if (!isSchemeChar(c)) return result;
  }
  if (!alphaFirst || !asciiLowercased(scheme).starts_with("http")) return result;

  std::string_view rest = link.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto pathStart = rest.find_first_of("/?#");
    rest = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
  }
  const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view piece = path.substr(start, slash == std::string_view::npos ? path.size() - start : slash - start);
    if (!piece.empty()) {
      auto decoded = percentDecoded(piece);
      if (!decoded) return result;
      result.segments.push_back(std::move(*decoded));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  result.readable = true;
  return result;
}

APIError linkError(std::string_view text) { return APIError(0, -1, std::string(text)); }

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
  const auto base = checkedBase(api_);
  if (!base) throw APIError(0, -1, "URL 构造失败");
  HttpRequest request;
  request.url = *base + std::string(path);
  for (std::size_t i = 0; i < query.size(); ++i) {
    request.url += i == 0 ? '?' : '&';
    request.url += percentEncoded(query[i].first) + "=" + percentEncoded(query[i].second);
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
      case HttpFailure::Kind::timedOut:
        throw APIError(-1, failure->code, "请求超时（20s）");
      case HttpFailure::Kind::replyTooLarge:
        throw APIError(-1, failure->code, std::string(kReplyTooLargeText));
      case HttpFailure::Kind::cancelled:
        throw APIError(-1, failure->code, "请求已取消");
      case HttpFailure::Kind::other:
        break;
    }
    throw APIError(-1, failure->code, failure->description);
  }
  auto& reply = std::get<HttpReply>(result);
  return Reply{std::move(reply.body), reply.status};
}

std::string FeishuTableClient::tenantToken() {
  if (token_ && clock_.monotonicNow() < tokenExpiry_) return *token_;

  const Json body = {{"app_id", trimmed(config_.appID)}, {"app_secret", trimmed(config_.appSecret)}};
  const Reply reply = send("/auth/v3/tenant_access_token/internal", "POST", {}, &body, /*authorized=*/false);
  const Json object = parseObject(reply.body);
  const auto code = integerMember(object, "code");
  auto token = stringMember(object, "tenant_access_token");
  if (code == 0 && token) {
    token_ = std::move(token);
    const std::int64_t expire = integerMember(object, "expire").value_or(7200);
    const std::int64_t usable = expire > 360 ? expire - 300 : 60;
    tokenExpiry_ = addSeconds(clock_.monotonicNow(), usable);
    return *token_;
  }
  throw APIError(reply.http, code.value_or(-1),
                 stringMember(object, "msg").value_or("获取 tenant_access_token 失败"));
}

FeishuTableClient::Json FeishuTableClient::decode(const Reply& reply) const {
  Json object = parseObject(reply.body);
  const std::int64_t code = integerMember(object, "code").value_or(-1);
  if (code == 0 && reply.http >= 200 && reply.http <= 299) return object;
  throw APIError(reply.http, code, stringMember(object, "msg").value_or("接口返回异常"));
}

std::string FeishuTableClient::resolveAppToken() {
  if (!appToken_.empty()) return appToken_;

  const std::string link = trimmed(config_.link);
  if (link.empty()) throw linkError("还没填表格链接");

  std::string found;
  if (link.find('/') == std::string::npos) {
    found = link;
  } else {
    const LinkPath parsed = readWebLink(link);
    if (!parsed.readable) throw linkError("链接格式不对");
    if (parsed.segments.size() < 2) throw linkError("链接里没有 app_token");
    const std::string& kind = parsed.segments[0];
    if (kind == "base") {
      found = parsed.segments[1];
    } else if (kind == "wiki") {
      const Reply reply = send("/wiki/v2/spaces/get_node", "GET",
                               {{"token", parsed.segments[1]}, {"obj_type", "wiki"}}, nullptr, /*authorized=*/true);
      const Json object = parseObject(reply.body);
      const auto code = integerMember(object, "code");
      if (code == 0) {
        const Json* data = member(object, "data");
        const Json* node = data != nullptr ? member(*data, "node") : nullptr;
        const auto objToken = node != nullptr ? stringMember(*node, "obj_token") : std::nullopt;
        if (!objToken) throw APIError(reply.http, 0, "知识库节点里没有 obj_token");
        found = *objToken;
      } else {
        throw APIError(reply.http, code.value_or(-1),
                       stringMember(object, "msg").value_or("解析知识库节点失败") + std::string(kWikiPermissionSentence));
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
      send("/bitable/v1/apps/" + percentEncoded(app) + "/tables", "GET", {{"page_size", "100"}}, nullptr, true);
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

std::vector<CloudSong> FeishuTableClient::fetchAll() {
  const std::string app = resolveAppToken();
  const std::string table = resolveTableID();
  const std::string path = "/bitable/v1/apps/" + percentEncoded(app) + "/tables/" + percentEncoded(table) +
                           "/records/search";
  const Json emptyBody = Json::object();

  std::optional<std::string> pageToken;
  std::unordered_set<std::string> seenTokens;
  std::vector<CloudSong> rows;
  for (std::size_t page = 1;; ++page) {
    Query query{{"page_size", "500"}};
    if (pageToken) query.emplace_back("page_token", *pageToken);
    const Reply reply = send(path, "POST", query, &emptyBody, true);
    const Json object = decode(reply);

    // A reply that says "success" but carries no usable page is refused rather than read as an
    // empty or shorter table: the sync would otherwise delete mirrored rows the cloud still has.
    const Json* data = member(object, "data");
    if (data == nullptr || !data->is_object()) throw APIError(reply.http, -1, std::string(kWrongShapeText));
    const Json* items = member(*data, "items");
    if (items != nullptr && !items->is_null() && !items->is_array()) {
      throw APIError(reply.http, -1, std::string(kWrongShapeText));
    }
    if (items != nullptr && items->is_array()) {
      for (const Json& item : *items) {
        if (auto song = row(item)) rows.push_back(std::move(*song));
      }
    }

    const Json* hasMore = member(*data, "has_more");
    if (hasMore == nullptr || !hasMore->is_boolean() || !hasMore->get<bool>()) break;
    auto next = stringMember(*data, "page_token");
    if (!next) throw APIError(reply.http, -1, std::string(kWrongShapeText));
    if (!seenTokens.insert(*next).second) throw APIError(reply.http, -1, std::string(kRepeatedPageTokenText));
    // A server that hands out new page tokens without end would otherwise keep the sync running.
    if (page >= options_.maxPages) {
      throw APIError(reply.http, -1,
                     std::string(kEndlessPagesText) + std::to_string(options_.maxPages) + std::string(kEndlessPagesTail));
    }
    pageToken = std::move(next);
  }
  return rows;
}

std::optional<CloudSong> FeishuTableClient::row(const Json& item) const {
  if (!item.is_object()) return std::nullopt;
  auto recordID = stringMember(item, "record_id");
  if (!recordID) return std::nullopt;
  const Json* fieldsValue = member(item, "fields");
  static const Json kNoFields = Json::object();
  const Json& fields = fieldsValue != nullptr && fieldsValue->is_object() ? *fieldsValue : kNoFields;

  std::string songName = text(member(fields, "歌名"));
  std::string artist = text(member(fields, "歌手"));
  if (songName.empty()) return std::nullopt;

  const std::string modeText = text(member(fields, "调式"));
  auto key = KeySignature::parse(text(member(fields, "调")), modeText);
  if (!key) {
    const auto n = intValue(member(fields, "音级"));
    const auto root = n ? PitchClass::fromRawValue(*n) : std::nullopt;
    if (!root) return std::nullopt;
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
  return CloudSong{std::move(*recordID), std::move(songName), std::move(artist), *key, std::move(updatedAt),
                   std::move(songKey)};
}

std::int64_t FeishuTableClient::count() {
  const std::string app = resolveAppToken();
  const std::string table = resolveTableID();
  const Json emptyBody = Json::object();
  const Reply reply = send("/bitable/v1/apps/" + percentEncoded(app) + "/tables/" + percentEncoded(table) +
                               "/records/search",
                           "POST", {{"page_size", "1"}}, &emptyBody, true);
  const Json object = decode(reply);
  const Json* data = member(object, "data");
  return data != nullptr ? integerMember(*data, "total").value_or(0) : 0;
}

// ---- cells ----

std::string FeishuTableClient::text(const Json* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return trimmed(value->get_ref<const std::string&>());
  if (value->is_array()) {
    std::string joined;
    for (const Json& segment : *value) {
      if (!segment.is_object()) return {};
      if (const auto t = stringMember(segment, "text")) joined += *t;
    }
    return trimmed(joined);
  }
  if (value->is_object()) {
    const auto t = stringMember(*value, "text");
    return t ? trimmed(*t) : std::string{};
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
