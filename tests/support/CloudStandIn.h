#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace kadenzo::testing {

// A local stand-in for the cloud table service, for tests and benchmarks: an HTTP server on
// 127.0.0.1 at a port the system picks, serving the five open-API requests the cloud client makes
// (tenant token, wiki node lookup, table list, record search pages, record count) under
// baseUrl(). It holds one document with its tables and rows in memory (50,000 rows and more),
// records every request it received, and can be told to refuse, garble, stall or loop.
//
// Tokens are "t-1", "t-2", ... and stay valid until revokeTokens(); requests without a valid
// bearer token are refused with code 99991663. Page tokens are "p<offset>".
//
// Threads: every member may be called from any thread while the server runs; requests are
// served on the server's own threads.
class CloudStandIn {
 public:
  using Json = nlohmann::json;

  struct Options {
    std::string appID = "cli_a1b2c3d4e5f60718";
    std::string appSecret = "StandInSecret0123456789abcdefABCD";
    std::string appToken = "bascnStandInDocument0001";  // the document's app token
    std::string tableID = "tblStandIn000001";           // its first table
    // The "expire" member of token replies; none leaves the member out.
    std::optional<Json> expire = Json(7200);
  };

  enum class Endpoint { token, wikiNode, tableList, recordPage, recordCount, other };

  // What a request gets instead of the normal reply.
  struct Fault {
    enum class Kind {
      reply,            // `status` with `body` as it stands (`contentType`)
      stall,            // no reply until releaseStalls() (then the normal one) or the stand-in stops
      hugeBody,         // status 200 with `bytes` of body, sent in chunks without a length
      repeatPageToken,  // a normal page that says has_more with the same page token every time
      endlessPages,     // a normal page (empty past the last row) that says has_more with a new token
    };
    Kind kind = Kind::reply;
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::size_t bytes = 0;

    static Fault reply(int status, std::string body, std::string contentType = "application/json; charset=utf-8");
    static Fault json(int status, const Json& body);
    static Fault stall();
    static Fault hugeBody(std::size_t bytes);
    static Fault repeatPageToken();
    static Fault endlessPages();
  };

  struct Request {
    Endpoint endpoint = Endpoint::other;
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;  // in the order sent, decoded
    std::string authorization;
    std::string contentType;
    std::string body;
  };

  // Starts the server; none when it cannot listen (the reason goes to `error`).
  static std::unique_ptr<CloudStandIn> start(Options options, std::string* error = nullptr);
  static std::unique_ptr<CloudStandIn> start(std::string* error = nullptr) { return start(Options{}, error); }
  ~CloudStandIn();
  CloudStandIn(const CloudStandIn&) = delete;
  CloudStandIn& operator=(const CloudStandIn&) = delete;

  // Stops serving; stalled requests are let go. Idempotent.
  void stop();

  [[nodiscard]] int port() const { return port_; }
  // "http://127.0.0.1:<port>/open-apis", the base address for the client.
  [[nodiscard]] std::string baseUrl() const;
  [[nodiscard]] const Options& options() const { return options_; }
  // A link to the document: "http://cloud.example/base/<app token>?table=...".
  [[nodiscard]] std::string baseLink() const;

  // ---- content ----
  // One record item as the service sends it: {"record_id": id, "fields": fields}.
  [[nodiscard]] static Json item(const std::string& recordID, const Json& fields);
  // A record with the usual columns: song name, artist, key text, mode text.
  [[nodiscard]] static Json songItem(const std::string& recordID, const std::string& songName,
                                     const std::string& artist, const std::string& key, const std::string& mode);
  // `count` generated songs with record ids "rec<first>" ... and keys cycling through all 24.
  [[nodiscard]] static std::vector<Json> generatedItems(std::size_t count, std::size_t first = 0);

  void setItems(std::vector<Json> items);
  void appendItems(const std::vector<Json>& items);
  // Replaces the table list (default: one table, options().tableID).
  void setTables(std::vector<std::string> tableIDs);
  // A wiki node whose document is `objToken`; a node with no obj_token when `objToken` is none.
  void addWikiNode(const std::string& nodeToken, std::optional<std::string> objToken);
  // Makes every token issued so far invalid.
  void revokeTokens();

  // ---- faults ----
  // The `occurrence`-th request to `endpoint` (1-based, counted since start or the last
  // clearRequests()) gets `fault`;
  // occurrence 0 means every request to it.
  void addFault(Endpoint endpoint, int occurrence, Fault fault);
  void clearFaults();
  // Lets the requests stalled so far go on to their normal replies.
  void releaseStalls();

  // ---- what was asked ----
  [[nodiscard]] std::vector<Request> requests() const;
  [[nodiscard]] std::size_t requestCount(Endpoint endpoint) const;
  // Forgets the requests received so far and starts counting occurrences anew.
  void clearRequests();
  // Tokens issued so far.
  [[nodiscard]] int issuedTokens() const;
  // Requests stalled right now (waiting for the stand-in to stop).
  [[nodiscard]] int stalledNow() const;

 private:
  explicit CloudStandIn(Options options);

  void installRoutes();
  std::optional<Fault> takeFault(Endpoint endpoint, int occurrence);

  const Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable stopped_;
  bool stopping_ = false;
  int stalled_ = 0;
  std::uint64_t releases_ = 0;
  std::vector<Json> items_;
  std::vector<std::string> tables_;
  std::map<std::string, std::optional<std::string>> wikiNodes_;
  std::vector<std::string> validTokens_;
  int issuedTokens_ = 0;
  std::multimap<std::pair<Endpoint, int>, Fault> faults_;
  std::map<Endpoint, int> counts_;
  std::vector<Request> requests_;
};

}  // namespace kadenzo::testing
