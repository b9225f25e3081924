/*
 * Answers HTTP requests in tests without a network: each request is recorded first, then answered
 * by the script or a plain 404.
 */
#include "support/FakeHttpTransport.h"

namespace kadenzo::testing {

HttpResult FakeHttpTransport::perform(const HttpRequest& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  // Runs unlocked, so the script may call requests().
  if (respond) return respond(request);
  return HttpReply{404, ""};
}

std::vector<HttpRequest> FakeHttpTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::function<HttpResult(const HttpRequest&)> FakeHttpTransport::always(HttpResult result) {
  return [result](const HttpRequest&) { return result; };
}

}  // namespace kadenzo::testing
