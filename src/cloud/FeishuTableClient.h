#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "models/FeishuConfig.h"
#include "models/Records.h"
#include "runtime/Clock.h"

namespace kadenzo {

class HttpTransport;

// Reads the shared cloud key library: one table of a Bitable document, through the service's
// open API. It gets a tenant access token from the configured application identifier and secret,
// works out the document's app token from the configured link, finds the table, and pages through
// every record, turning each usable row into a CloudSong; it can also count the records.
//
// Every failure is thrown as an APIError (or, rarely, another std::exception) and stays inside the
// cloud layer: the caller turns it into text with describe(). Nothing is logged here, and neither
// the app secret nor the tenant token ever appears in an error text.
//
// A client lives for one operation (a full fetch or a count); its caches (token, app token, table
// identifier) live as long as it does.
//
// Threads: one operation at a time, on any one thread (a worker, never the main thread: every
// operation blocks on the network). Not shared; no lock.
class FeishuTableClient {
 public:
  using Json = nlohmann::json;

  // HTTP status and service code of a failure, with its user-facing text.
  struct APIError : std::exception {
    APIError(long httpStatus, std::int64_t serviceCode, std::string text);

    long http;          // HTTP status of the reply; -1 when the transport failed; 0 before any request
    std::int64_t code;  // the reply's code; -1 when missing; the transport's error number
    std::string message;
    // The service refused the application identifier or secret (the token request).
    bool credentialsRefused = false;

    // "权限不足（code C）：M" for a permission failure, otherwise "M（code C）".
    [[nodiscard]] const std::string& errorDescription() const { return description_; }
    [[nodiscard]] bool isPermissionFailure() const;
    [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

   private:
    std::string description_;
  };

  struct Options {
    // The open-API base address; every request path is appended to it as text. Only https is
    // accepted, except plain http to a loopback host (the local stand-in of the tests).
    std::string api = defaultApiBase();
    std::chrono::milliseconds timeout{20000};
    // Longest reply body read; a longer one fails the request.
    std::size_t maxReplyBytes = 16 * 1024 * 1024;
    // Most record pages one fetch reads (500 rows each: ten times the largest table the fuzzy
    // lookup scans); a table that pages on beyond it fails the fetch.
    std::size_t maxPages = 1000;
    // When set and it turns true, the request in flight is abandoned (shutting down).
    const std::atomic<bool>* cancelled = nullptr;
  };

  // Why a record of the table cannot be read; such a record is skipped.
  enum class SkipReason {
    notAnObject,       // the record itself
    noRecordID,        // `record_id` missing
    recordIDNotText,   // `record_id` of another kind
    recordIDTooLong,   // `record_id` longer than kMaxRecordIDBytes
    fieldsNotObject,   // `fields` of another kind than an object
    songNameNotText,   // 歌名 of a kind that holds no text (a number, null, ...)
    noSongName,        // 歌名 missing or blank
    noKey,             // neither 调 (with 调式) nor 音级 gives a key
  };
  static constexpr std::size_t kSkipReasonCount = 8;
  // Real record ids are about 20 characters; a longer one is not stored.
  static constexpr std::size_t kMaxRecordIDBytes = 256;

  // What one fetch of the whole table received.
  struct Fetch {
    // The records that could be read, in the order received.
    std::vector<CloudSong> rows;
    // Every record received, read or not.
    std::int64_t received = 0;
    // The ids of the records that could not be read but have a usable id: the cloud still holds
    // them, so their mirrored rows stay as they are.
    std::vector<std::string> unreadableIDs;
    // Records that could not be read, by reason (indexed by SkipReason).
    std::array<std::int64_t, kSkipReasonCount> skipped{};
    // Records without a usable id: any mirrored row may be one of them.
    std::int64_t withoutUsableID = 0;

    [[nodiscard]] std::int64_t skippedCount() const;
    // "N 条<reason>、M 条<reason>", the most frequent reason first; "" when none was skipped.
    [[nodiscard]] std::string skippedText() const;
  };
  [[nodiscard]] static std::string_view skipReasonText(SkipReason reason);

  // The deployment's base address of the service's open API (a build setting).
  [[nodiscard]] static std::string defaultApiBase();

  // `transport` and `clock` must outlive the client.
  FeishuTableClient(FeishuConfig config, HttpTransport& transport, const runtime::Clock& clock,
                    Options options);
  FeishuTableClient(FeishuConfig config, HttpTransport& transport, const runtime::Clock& clock)
      : FeishuTableClient(std::move(config), transport, clock, Options{}) {}

  // The cached tenant token while it is valid, otherwise a new one.
  std::string tenantToken();
  // The document's app token from the configured link (looked up once).
  std::string resolveAppToken();
  // The configured table identifier, or the document's first table.
  std::string resolveTableID();
  // Every record of the table, the readable ones as rows in the order the service returned them.
  // Fails when a page cannot be read (see kUnreadableReplyText; a page that names a next page but
  // not whether there is one, a record id that comes twice, and a page whose total is below the
  // records already received make the fetch unreadable too), when the pages do not end within
  // Options::maxPages, when they hold fewer records than the table's total named by the first
  // page, and when records came but none of them can be read (kNoReadableRecordsText). No rows always means an empty table: a total of
  // 0, or an empty list of records on the only page.
  Fetch fetchAll();
  // The table's record total; 0 only for an empty table, as for fetchAll(). Fails when the page
  // cannot be read, or names no total for a table that is not empty.
  std::int64_t count();

  // One cell as text (nullptr: no value), cut to the length of outside texts.
  [[nodiscard]] static std::string text(const Json* value);
  // One cell as an integer (nullptr: no value). (`int` itself is a reserved word.)
  [[nodiscard]] static std::optional<std::int64_t> intValue(const Json* value);
  // The user-facing text of any failure of this client, with the permission hint when it applies.
  [[nodiscard]] static std::string describe(const std::exception& error);
  [[nodiscard]] static std::string describe(const std::exception_ptr& error);

  // Texts of the failures found by the client itself.
  static constexpr std::string_view kReplyTooLargeText = "云端回复过大，已停止读取";
  static constexpr std::string_view kCouldNotConnectText = "无法连接到云端服务器";
  static constexpr std::string_view kSecureConnectionText = "安全连接失败：证书校验或 TLS 握手未通过";
  // Followed by the HTTP library's own description of a less common network failure.
  static constexpr std::string_view kNetworkFailureText = "网络请求失败：";
  // A reply that says it succeeded but does not say what the table holds; followed by the reason
  // (one of the k*Reason texts). No such reply is ever taken for an empty or shorter table.
  static constexpr std::string_view kUnreadableReplyText = "云端的回复无法读取：";
  static constexpr std::string_view kNoDataReason = "没有 data";
  static constexpr std::string_view kDataNotObjectReason = "data 不是对象";
  static constexpr std::string_view kItemsNotListReason = "items 不是列表";
  static constexpr std::string_view kBadTotalReason = "total 不是有效的数字";
  static constexpr std::string_view kNoItemsReason = "没有 items";
  static constexpr std::string_view kNoTotalReason = "没有 total";
  static constexpr std::string_view kNoPageTokenReason = "说有下一页却没有 page_token";
  // A reply whose code says success but whose HTTP status does not; followed by the status.
  static constexpr std::string_view kHttpFailureText = "接口返回异常：HTTP ";
  static constexpr std::string_view kNoTokenText = "获取 tenant_access_token 失败：回复里没有 tenant_access_token";
  static constexpr std::string_view kHasMoreNotBoolReason = "has_more 不是布尔值";
  static constexpr std::string_view kPageTokenNotTextReason = "page_token 不是文本";
  static constexpr std::string_view kRepeatedRecordReason = "record_id 重复";
  static constexpr std::string_view kCodeNotNumberReason = "code 不是有效的数字";
  // A page that names a next page but does not say whether there is one.
  static constexpr std::string_view kPageTokenWithoutHasMoreReason = "有 page_token 却没有 has_more";
  // A page whose total is below the records received so far: followed by the total,
  // kTotalBelowReceivedMiddle, the records received and kTotalBelowReceivedTail.
  static constexpr std::string_view kTotalBelowReceivedReason = "total 为 ";
  static constexpr std::string_view kTotalBelowReceivedMiddle = "，少于已收到的 ";
  static constexpr std::string_view kTotalBelowReceivedTail = " 条";
  // Records came, but not one of them can be read (a renamed column, for example); followed by
  // Fetch::skippedText().
  static constexpr std::string_view kNoReadableRecordsText = "云端的记录都无法读取：";
  static constexpr std::string_view kRepeatedPageTokenText = "云端分页异常：page_token 重复";
  // Followed by the page limit and kEndlessPagesTail.
  static constexpr std::string_view kEndlessPagesText = "云端分页异常：读取 ";
  static constexpr std::string_view kEndlessPagesTail = " 页后仍未结束，已停止同步";
  // Followed by the table's total, kIncompleteReceived, the records received and kIncompleteTail.
  static constexpr std::string_view kIncompleteText = "云端返回的记录不完整：表中共 ";
  static constexpr std::string_view kIncompleteReceived = " 条，只收到 ";
  static constexpr std::string_view kIncompleteTail = " 条，本地缓存保持不变";

 private:
  struct Reply {
    std::string body;
    long http = -1;
  };
  using Query = std::vector<std::pair<std::string, std::string>>;

  Reply send(std::string_view path, std::string_view method, const Query& query, const Json* body,
             bool authorized);
  Json decode(const Reply& reply) const;
  // One page of the record search, read from a reply that decode() accepted; it points into
  // that reply, which must outlive it.
  struct RecordPage {
    const Json* items = nullptr;  // a list, or none for a page of an empty table
    std::optional<std::int64_t> total;
    bool hasMore = false;
    std::optional<std::string> pageToken;
  };
  static RecordPage readRecordPage(const Json& object, long http);
  // The row of a record whose id is `recordID`, or why it cannot be read.
  static std::variant<CloudSong, SkipReason> row(std::string recordID, const Json& item);

  const FeishuConfig config_;
  const std::string api_;
  std::optional<std::string> token_;
  runtime::MonotonicTime tokenExpiry_ = runtime::MonotonicTime::min();  // monotonic time
  std::string appToken_;
  std::string tableID_;

  HttpTransport& transport_;
  const runtime::Clock& clock_;
  const Options options_;
};

}  // namespace kadenzo
