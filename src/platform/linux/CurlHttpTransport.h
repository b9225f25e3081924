#pragma once

#include "cloud/HttpTransport.h"

namespace kadenzo {

// The cloud layer's HTTPS client on libcurl. Each request uses its own curl handle, so requests
// from several threads run side by side. Certificates and host names are always verified against
// the system's trust store; only http and https are spoken and redirects are not followed.
//
// Threads: perform() may be called from any thread, also concurrently.
class CurlHttpTransport final : public HttpTransport {
 public:
  CurlHttpTransport();
  [[nodiscard]] HttpResult perform(const HttpRequest& request) override;

  // The kind of failure behind one of curl's error numbers.
  [[nodiscard]] static HttpFailure::Kind failureKind(long curlCode);
};

}  // namespace kadenzo
