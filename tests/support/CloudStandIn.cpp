/*
 * Runs an HTTP server on the loopback interface that imitates a cloud table service: it issues
 * tokens, resolves wiki nodes, lists tables and pages through records. The server's handlers and
 * the test's calls share the items, tokens, faults and request log under one mutex. Each request
 * is logged and counted, then checked for a planned fault, and only then answered normally.
 * Stalled requests sleep on a condition variable that releaseStalls() and stop() wake. Page tokens
 * are offsets into the item list, so paging keeps no state between requests.
 */
#include "support/CloudStandIn.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace kadenzo::testing {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kPrefix = "/open-apis";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes form encoding: "a%2Bb+c" gives "a+b c". A percent sign without two hex digits after it,
// as in "%4" or "%zz", is kept as it stands.
std::string decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// The query of a request target, in the order sent.
std::vector<std::pair<std::string, std::string>> queryOf(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return out;
  std::string_view query(target);
  query.remove_prefix(mark + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // Decoding follows the split, so an encoded "&" or "=" stays part of its value:
    // "?a=1&b&c=x%26y" gives a="1", b="" and c="x&y". Repeated names are all kept.
    out.emplace_back(decoded(pair.substr(0, eq)), eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// The first match wins when a name is repeated; a name sent without a value gives an empty string,
// not nullopt.
std::optional<std::string> queryValue(const std::vector<std::pair<std::string, std::string>>& query,
                                      const std::string& name) {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), kJsonType);
}

// The failure is told by `code` in the body, not by the HTTP status alone: some callers send this
// with status 200.
nlohmann::json failure(int code, const std::string& msg) { return {{"code", code}, {"msg", msg}}; }

}  // namespace

// ---- faults ----

CloudStandIn::Fault CloudStandIn::Fault::reply(int status, std::string body, std::string contentType) {
  Fault f;
  f.kind = Kind::reply;
  f.status = status;
  f.body = std::move(body);
  f.contentType = std::move(contentType);
  return f;
}

CloudStandIn::Fault CloudStandIn::Fault::json(int status, const Json& body) { return reply(status, body.dump()); }

CloudStandIn::Fault CloudStandIn::Fault::stall() {
  Fault f;
  f.kind = Kind::stall;
  return f;
}

// Stores just the size; the handler produces the body in chunks while sending, so a very large one
// is never held in memory here.
CloudStandIn::Fault CloudStandIn::Fault::hugeBody(std::size_t bytes) {
  Fault f;
  f.kind = Kind::hugeBody;
  f.bytes = bytes;
  return f;
}

CloudStandIn::Fault CloudStandIn::Fault::repeatPageToken() {
  Fault f;
  f.kind = Kind::repeatPageToken;
  return f;
}

CloudStandIn::Fault CloudStandIn::Fault::endlessPages() {
  Fault f;
  f.kind = Kind::endlessPages;
  return f;
}

// ---- content ----

CloudStandIn::Json CloudStandIn::item(const std::string& recordID, const Json& fields) {
  return Json{{"record_id", recordID}, {"fields", fields}};
}

// Empty artist, key or mode leaves its column out of the fields altogether instead of sending an
// empty value. Key and mode are plain strings, unlike the two text columns.
CloudStandIn::Json CloudStandIn::songItem(const std::string& recordID, const std::string& songName,
                                          const std::string& artist, const std::string& key, const std::string& mode) {
  // Text columns come as rich-text segments, the way the service sends them.
  const auto richText = [](const std::string& t) { return Json::array({Json{{"text", t}, {"type", "text"}}}); };
  Json fields = Json::object();
  fields["歌名"] = richText(songName);
  if (!artist.empty()) fields["歌手"] = richText(artist);
  if (!key.empty()) fields["调"] = key;
  if (!mode.empty()) fields["调式"] = mode;
  return item(recordID, fields);
}

// Builds the same items for the same numbers, so a later batch can continue at `first` without
// repeating record ids. Item 13 is "rec13", "Song 13" by "Artist 13", in C# (13 % 12 = 1) Minor
// (13 / 12 = 1, odd). Artists repeat after 997 items.
std::vector<CloudStandIn::Json> CloudStandIn::generatedItems(std::size_t count, std::size_t first) {
  static constexpr std::array<const char*, 12> kRoots = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
  std::vector<Json> out;
  out.reserve(count);
  for (std::size_t i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    Json entry = songItem("rec" + n, "Song " + n, "Artist " + std::to_string(i % 997), kRoots[i % 12],
                          (i / 12) % 2 == 0 ? "Major" : "Minor");
    // Each item's time is one higher than the previous one's, so the values are distinct and rise
    // with the item number.
    entry["fields"]["更新时间"] = 1'700'000'000'000LL + static_cast<long long>(i);
    out.push_back(std::move(entry));
  }
  return out;
}

// ---- life ----

CloudStandIn::CloudStandIn(Options options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()), tables_{options_.tableID} {}

// Binds before the thread starts, so the port is known, and baseUrl() usable, as soon as this
// returns. On either failure the caller gets null and the half-started object is torn down.
std::unique_ptr<CloudStandIn> CloudStandIn::start(Options options, std::string* error) {
  std::unique_ptr<CloudStandIn> standIn(new CloudStandIn(std::move(options)));
  standIn->installRoutes();
  standIn->port_ = standIn->server_->bind_to_any_port("127.0.0.1");
  if (standIn->port_ <= 0) {
    if (error != nullptr) *error = "the cloud stand-in could not bind a port on 127.0.0.1";
    return nullptr;
  }
  // The thread gets the plain server pointer; it stays valid because stop() joins the thread
  // before the server is destroyed.
  httplib::Server* server = standIn->server_.get();
  standIn->thread_ = std::thread([server] { server->listen_after_bind(); });
  // listen_after_bind() marks the server running just before it accepts; wait for that.
  for (int i = 0; i < 500 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!server->is_running()) {
    if (error != nullptr) *error = "the cloud stand-in did not start listening";
    standIn->stop();
    return nullptr;
  }
  return standIn;
}

CloudStandIn::~CloudStandIn() { stop(); }

// May run more than once, as after a failed start and then from the destructor: the join is
// skipped when there is no thread left to join.
void CloudStandIn::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a handler between checking its wait condition and falling asleep
    // cannot miss the wake-up. It must come before the join: a handler still stalled would keep
    // the server thread from ending.
    stopping_ = true;
  }
  stopped_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string CloudStandIn::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + kPrefix; }

// The host in this link is not where the server listens; requests go to baseUrl(). The link
// carries the same app token and table id that the routes check.
std::string CloudStandIn::baseLink() const {
  return "https://cloud.example/base/" + options_.appToken + "?table=" + options_.tableID + "&view=vewStandIn1";
}

// Takes effect on the next request, even in the middle of a paged read: the page token is just an
// offset, so the next page is cut from the new list.
void CloudStandIn::setItems(std::vector<Json> items) {
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
}

void CloudStandIn::appendItems(const std::vector<Json>& items) {
  std::lock_guard lock(mutex_);
  items_.insert(items_.end(), items.begin(), items.end());
}

// These ids are both what the table list returns and what a record search accepts. The items are
// not kept per table: each listed table serves the same ones.
void CloudStandIn::setTables(std::vector<std::string> tableIDs) {
  std::lock_guard lock(mutex_);
  tables_ = std::move(tableIDs);
}

// A node added with nullopt is found, but its reply has no obj_token; a node never added gets "not
// found".
void CloudStandIn::addWikiNode(const std::string& nodeToken, std::optional<std::string> objToken) {
  std::lock_guard lock(mutex_);
  wikiNodes_[nodeToken] = std::move(objToken);
}

// Tokens handed out so far are refused from now on, while the numbering goes on, so a new token
// never equals a revoked one.
void CloudStandIn::revokeTokens() {
  std::lock_guard lock(mutex_);
  validTokens_.clear();
}

// Occurrences count from 1 for each endpoint; occurrence 0 applies to every request of the
// endpoint that has no fault of its own number.
void CloudStandIn::addFault(Endpoint endpoint, int occurrence, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.emplace(std::make_pair(endpoint, occurrence), std::move(fault));
}

void CloudStandIn::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void CloudStandIn::releaseStalls() {
  {
    std::lock_guard lock(mutex_);
    // A counter instead of a flag: it frees the requests stalled at this moment, while one that
    // stalls later remembers the new value and waits for the next release.
    ++releases_;
  }
  stopped_.notify_all();
}

std::vector<CloudStandIn::Request> CloudStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t CloudStandIn::requestCount(Endpoint endpoint) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                [endpoint](const Request& r) { return r.endpoint == endpoint; }));
}

void CloudStandIn::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  // Fault occurrences start again at 1 too: a fault planned for occurrence 2 hits the second
  // request after this call.
  counts_.clear();
}

int CloudStandIn::issuedTokens() const {
  std::lock_guard lock(mutex_);
  return issuedTokens_;
}

int CloudStandIn::stalledNow() const {
  std::lock_guard lock(mutex_);
  return stalled_;
}

// Caller holds mutex_.
std::optional<CloudStandIn::Fault> CloudStandIn::takeFault(Endpoint endpoint, int occurrence) {
  for (const int key : {occurrence, 0}) {
    const auto it = faults_.find({endpoint, key});
    if (it != faults_.end()) return it->second;
  }
  return std::nullopt;
}

// ---- serving ----

void CloudStandIn::installRoutes() {
  // Every request goes through one function: it logs the request, applies a fault, then answers.
  const auto handle = [this](Endpoint endpoint) {
    return [this, endpoint](const httplib::Request& req, httplib::Response& res) {
      Request logged;
      logged.method = req.method;
      logged.target = req.target;
      logged.path = req.path;
      logged.query = queryOf(req.target);
      logged.authorization = req.get_header_value("Authorization");
      logged.contentType = req.get_header_value("Content-Type");
      logged.body = req.body;
      Endpoint kind = endpoint;
      // Searches with page size 1 are counted as an endpoint of their own, so they don't shift the
      // occurrence numbers of real pages or use up their faults.
      if (kind == Endpoint::recordPage && queryValue(logged.query, "page_size") == "1") kind = Endpoint::recordCount;
      logged.endpoint = kind;

      // Held from logging to the reply, so requests are answered one at a time from a consistent
      // state; only a stall gives the mutex up while it waits.
      std::unique_lock lock(mutex_);
      requests_.push_back(logged);
      const int occurrence = ++counts_[kind];
      const std::optional<Fault> fault = takeFault(kind, occurrence);

      if (fault && fault->kind == Fault::Kind::reply) {
        res.status = fault->status;
        res.set_content(fault->body, fault->contentType);
        return;
      }
      if (fault && fault->kind == Fault::Kind::stall) {
        ++stalled_;
        const std::uint64_t release = releases_;
        // Waiting releases the mutex, so other requests and the test's calls go on meanwhile.
        // After a release the request continues below and gets its normal reply; after stop() it
        // gets a 503.
        stopped_.wait(lock, [this, release] { return stopping_ || releases_ != release; });
        --stalled_;
        if (stopping_) {
          res.status = 503;
          return;
        }
      }
      if (fault && fault->kind == Fault::Kind::hugeBody) {
        const std::size_t total = fault->bytes;
        res.status = 200;
        // The server calls this provider after the handler has returned and dropped its lock,
        // which is why it can lock the mutex itself. For 150000 bytes it writes 65536, 65536 and
        // 18928 spaces, then reports the end. Returning false breaks the transfer off, so stop()
        // need not wait for the whole body.
        res.set_chunked_content_provider(kJsonType, [this, total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
          {
            std::lock_guard inner(mutex_);
            if (stopping_) return false;
          }
          static const std::string kChunk(64 * 1024, ' ');
          if (sent >= total) {
            sink.done();
            return true;
          }
          const std::size_t n = std::min(kChunk.size(), total - sent);
          if (!sink.write(kChunk.data(), n)) return false;
          sent += n;
          return true;
        });
        return;
      }

      // Normal replies.
      if (kind == Endpoint::token) {
        // Parsing without exceptions yields a discarded value for malformed JSON, which is then
        // refused just like wrong credentials.
        const Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || body.value("app_id", "") != options_.appID ||
            body.value("app_secret", "") != options_.appSecret) {
          sendJson(res, 200, failure(10014, "app secret invalid"));
          return;
        }
        const std::string token = "t-" + std::to_string(++issuedTokens_);
        // Earlier tokens stay valid beside the new one until revokeTokens().
        validTokens_.push_back(token);
        Json reply{{"code", 0}, {"msg", "ok"}, {"tenant_access_token", token}};
        if (options_.expire) reply["expire"] = *options_.expire;
        sendJson(res, 200, reply);
        return;
      }

      // A missing or differently formed header gives an empty string, which never matches because
      // issued tokens start with "t-".
      const std::string bearer = logged.authorization.starts_with("Bearer ") ? logged.authorization.substr(7) : "";
      if (std::find(validTokens_.begin(), validTokens_.end(), bearer) == validTokens_.end()) {
        sendJson(res, 400, failure(99991663, "Invalid access token for authorization."));
        return;
      }

      if (kind == Endpoint::wikiNode) {
        const auto it = wikiNodes_.find(queryValue(logged.query, "token").value_or(""));
        if (it == wikiNodes_.end()) {
          sendJson(res, 400, failure(131005, "not found"));
          return;
        }
        Json node{{"node_token", it->first}, {"obj_type", "bitable"}};
        if (it->second) node["obj_token"] = *it->second;
        sendJson(res, 200, Json{{"code", 0}, {"msg", "success"}, {"data", {{"node", node}}}});
        return;
      }

      // Capture 1 of the route is the app token and capture 2 the table id; the token and wiki
      // routes have no captures and have returned by now.
      const std::string app = req.matches.size() > 1 ? std::string(req.matches[1]) : "";
      if (app != options_.appToken) {
        sendJson(res, 404, failure(91402, "NOTEXIST"));
        return;
      }
      if (kind == Endpoint::tableList) {
        Json items = Json::array();
        for (const auto& t : tables_) items.push_back(Json{{"table_id", t}, {"name", "曲库"}, {"revision", 1}});
        sendJson(res, 200,
                 Json{{"code", 0}, {"msg", "success"},
                      {"data", {{"has_more", false}, {"total", tables_.size()}, {"items", items}}}});
        return;
      }

      // Record search (a page, or the count with page size 1).
      const std::string table = req.matches.size() > 2 ? std::string(req.matches[2]) : "";
      if (std::find(tables_.begin(), tables_.end(), table) == tables_.end()) {
        sendJson(res, 200, failure(1254004, "WrongTableId"));
        return;
      }
      std::size_t pageSize = 0;
      const std::string sizeText = queryValue(logged.query, "page_size").value_or("20");
      // Text that is not a number leaves pageSize at 0, which the range check below refuses.
      std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), pageSize);
      std::size_t offset = 0;
      if (const auto pageToken = queryValue(logged.query, "page_token")) {
        if (!pageToken->starts_with("p") ||
            std::from_chars(pageToken->data() + 1, pageToken->data() + pageToken->size(), offset).ec != std::errc()) {
          sendJson(res, 400, failure(1254001, "WrongRequestBody: page_token"));
          return;
        }
      }
      if (pageSize < 1 || pageSize > 500) {
        sendJson(res, 400, failure(1254001, "WrongRequestBody: page_size"));
        return;
      }
      // With 1200 items and page size 500, the first page ends at 500 and hands out "p500", the
      // next "p1000"; the third ends at 1200 with no token. An offset past the end gives an empty
      // last page.
      const std::size_t end = std::min(items_.size(), offset + pageSize);
      Json items = Json::array();
      for (std::size_t i = offset; i < end; ++i) items.push_back(items_[i]);
      Json data{{"total", items_.size()}, {"has_more", end < items_.size()}, {"items", std::move(items)}};
      if (end < items_.size()) data["page_token"] = "p" + std::to_string(end);
      // Sends the client back to the first page each time, so following the tokens never ends.
      if (fault && fault->kind == Fault::Kind::repeatPageToken) {
        data["has_more"] = true;
        data["page_token"] = "p0";
      }
      // Here the token keeps advancing past the last item: with 1200 items, "p1000" leads to
      // "p1500", and the pages from there on are empty but still promise more.
      if (fault && fault->kind == Fault::Kind::endlessPages) {
        data["has_more"] = true;
        data["page_token"] = "p" + std::to_string(offset + pageSize);
      }
      // The reply holds its own copy of the items, so turning it into text needs no lock.
      lock.unlock();
      sendJson(res, 200, Json{{"code", 0}, {"msg", "success"}, {"data", std::move(data)}});
    };
  };

  const std::string prefix = kPrefix;
  server_->Post(prefix + "/auth/v3/tenant_access_token/internal", handle(Endpoint::token));
  server_->Get(prefix + "/wiki/v2/spaces/get_node", handle(Endpoint::wikiNode));
  // The captures exclude slashes and a pattern must match the whole path, so this route does not
  // also take the longer record search path.
  server_->Get(prefix + R"(/bitable/v1/apps/([^/]+)/tables)", handle(Endpoint::tableList));
  server_->Post(prefix + R"(/bitable/v1/apps/([^/]+)/tables/([^/]+)/records/search)", handle(Endpoint::recordPage));
}

}  // namespace kadenzo::testing
