#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "cloud/HttpTransport.h"

namespace kadenzo::testing {

// A scripted HTTP transport: every request is recorded and answered by `respond` (a reply with
// status 404 and an empty body when none is set).
//
// Threads: perform() may be called from any thread; set `respond` before the first request.
class FakeHttpTransport final : public HttpTransport {
 public:
  std::function<HttpResult(const HttpRequest&)> respond;

  [[nodiscard]] HttpResult perform(const HttpRequest& request) override;
  [[nodiscard]] std::vector<HttpRequest> requests() const;

  // A reply to every request.
  static std::function<HttpResult(const HttpRequest&)> always(HttpResult result);

 private:
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
};

}  // namespace kadenzo::testing
