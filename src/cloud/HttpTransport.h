#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kadenzo {

// One HTTP request as the cloud client builds it. `url` is complete (scheme, host, path, query),
// already checked and percent-encoded by the caller.
struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  bool hasBody = false;
  std::string body;
  // The whole exchange (connect, send, receive) must finish within this time.
  std::chrono::milliseconds timeout{20000};
  // A reply body longer than this ends the request with `replyTooLarge`; nothing past it is kept.
  std::size_t maxReplyBytes = 16 * 1024 * 1024;
  // When set and it turns true, the request is abandoned as soon as possible (`cancelled`).
  const std::atomic<bool>* cancelled = nullptr;
};

// A reply, whatever its status: judging the status is the caller's business.
struct HttpReply {
  long status = -1;  // -1 when the reply was not an HTTP reply
  std::string body;
};

// A request that did not produce a whole reply.
struct HttpFailure {
  enum class Kind {
    nameLookup,        // the host name could not be resolved
    couldNotConnect,   // no connection to the host (refused, unreachable)
    timedOut,
    secureConnection,  // the TLS handshake or the certificate check failed
    replyTooLarge,
    cancelled,
    other,
  };
  Kind kind = Kind::other;
  long code = -1;           // the HTTP library's own error number
  std::string description;  // the library's description of the failure (never holds headers)
};

using HttpResult = std::variant<HttpReply, HttpFailure>;

// The HTTPS client seam of the cloud layer. Certificate and host-name checks are always on;
// redirects are not followed; only http and https are spoken.
//
// Threads: perform() may be called from several threads at once; each call is independent and
// blocks until the reply, a failure or the time-out.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  [[nodiscard]] virtual HttpResult perform(const HttpRequest& request) = 0;
};

}  // namespace kadenzo
