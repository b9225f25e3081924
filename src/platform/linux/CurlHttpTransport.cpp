/*
 * Runs an HTTP request to completion on the calling thread and returns either a reply or a
 * classified failure. During the transfer curl calls back into onData(), which collects the body
 * up to a limit, and onProgress(), which watches the caller's cancel flag; both work on the
 * Transfer on perform()'s stack. When the transfer fails, failureKind() sorts curl's code, and
 * perform() corrects the one case that the code alone cannot tell.
 */
#include "platform/linux/CurlHttpTransport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kadenzo {

namespace {

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool tooLarge = false;
  const std::atomic<bool>* cancelled = nullptr;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // The body never exceeds the limit, so the subtraction cannot wrap. With a limit of 10 and 8
  // bytes held, a chunk of 3 is more than the 2 left and is refused whole.
  if (bytes > transfer->limit - transfer->body.size()) {
    transfer->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<const Transfer*>(user);
  // A non-zero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, which failureKind() reports
  // as cancelled.
  return transfer->cancelled != nullptr && transfer->cancelled->load() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpFailure::Kind CurlHttpTransport::failureKind(long curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::Kind::nameLookup;
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::Kind::couldNotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::Kind::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::Kind::secureConnection;
    // Raised when the size curl knows of exceeds CURLOPT_MAXFILESIZE_LARGE; a body that onData()
    // refuses ends as CURLE_WRITE_ERROR instead.
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailure::Kind::replyTooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::Kind::cancelled;
    default:
      return HttpFailure::Kind::other;
  }
}

CurlHttpTransport::CurlHttpTransport() {
  static std::once_flag once;
  // Global setup has to be finished before a handle is made; call_once makes other threads that
  // construct a transport meanwhile wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult CurlHttpTransport::perform(const HttpRequest& request) {
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return HttpFailure{HttpFailure::Kind::other, CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)};
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.limit = request.maxReplyBytes;
  transfer.cancelled = request.cancelled;

  curl_slist* rawHeaders = nullptr;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(rawHeaders, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(rawHeaders);
      return HttpFailure{HttpFailure::Kind::other, CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    }
    rawHeaders = next;
  }
  // curl adds "Expect: 100-continue" to larger POST bodies; the service does not need the round trip.
  rawHeaders = curl_slist_append(rawHeaders, "Expect:");
  // curl keeps only a pointer to this list, so it has to live until curl_easy_perform() returns.
  std::unique_ptr<curl_slist, ListDeleter> headers(rawHeaders);

  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer, connecting included; curl takes 0 as no time limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxReplyBytes));
  if (request.cancelled != nullptr) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.hasBody ? request.body.c_str() : "");
    // The explicit size lets a body contain zero bytes, which curl would otherwise take as its
    // end. The body is not copied, so it must stay unchanged until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.hasBody ? request.body.size() : 0));
  } else if (request.method != "GET") {
    // Replaces only the method name that is sent; setting POSTFIELDS is what adds the body, as for
    // a PUT. A body given with GET is not sent.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.hasBody) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }

  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    const long code = static_cast<long>(result);
    HttpFailure::Kind kind = failureKind(code);
    // A body cut off by the write callback ends as a write error.
    if (result == CURLE_WRITE_ERROR && transfer.tooLarge) kind = HttpFailure::Kind::replyTooLarge;
    const bool ownWords = kind == HttpFailure::Kind::other && errorText[0] != '\0';
    return HttpFailure{kind, code, ownWords ? errorText : curl_easy_strerror(result)};
  }

  // An HTTP error such as 404 still arrives here as a reply, since curl is not told to fail on it;
  // -1 stands for no status received.
  long status = -1;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0) status = -1;
  return HttpReply{status, std::move(transfer.body)};
}

}  // namespace kadenzo
