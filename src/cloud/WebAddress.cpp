/*
 * Pure text helpers for web addresses: they encode and decode percent escapes, split a link into
 * decoded path segments, and vet an API base address. Nothing here does any network work or keeps
 * state between calls. Input that breaks a rule yields nullopt rather than a partial result,
 * whereas encoding cannot fail. The link splitter and the base check both turn away blanks and
 * control characters before they parse anything.
 */
#include "cloud/WebAddress.h"

namespace kadenzo::web {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes from 0x80 up pass, so raw UTF-8 text is accepted; the unsigned cast keeps those bytes from
// looking negative and matching `<= 0x20`.
bool hasBlankOrControl(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string asciiLowercased(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Expects a lowercased host without its port, and with the brackets kept for IPv6. The
// digits-and-dots test keeps a name such as "127.example.com" from passing as loopback.
bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Must be unsigned: a negative char would make `c >> 4` index before kHex. The UTF-8 bytes E6
    // AD 8C become "%E6%AD%8C".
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

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both hex digits must exist: "%4" has size 2, so 0 + 2 >= 2 rejects it, while "%41" passes
    // and gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// A link without a path gives an empty list, not nullopt.
std::optional<std::vector<std::string>> linkPathSegments(std::string_view link) {
  if (hasBlankOrControl(link)) return std::nullopt;
  const auto colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = link.substr(0, colon);
  if (scheme.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
  const auto isSchemeChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  // `scheme[0]` is valid because a colon at position 0 was rejected above.
  const bool alphaFirst = (scheme[0] >= 'A' && scheme[0] <= 'Z') || (scheme[0] >= 'a' && scheme[0] <= 'z');
  for (const char c : scheme) {
    if (!isSchemeChar(c)) return std::nullopt;
  }
  if (!alphaFirst || !asciiLowercased(scheme).starts_with("http")) return std::nullopt;

  std::string_view rest = link.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto pathStart = rest.find_first_of("/?#");
    rest = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
  }
  const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  std::vector<std::string> segments;
  std::size_t start = 0;
  // `<=` lets an empty path, or the end after a trailing slash, take one last pass, which finds an
  // empty piece and stops.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view piece = path.substr(start, slash == std::string_view::npos ? path.size() - start : slash - start);
    if (!piece.empty()) {
      // Decoding comes after splitting, so an escaped slash stays inside its segment: "/x/a%2Fb"
      // gives "x" and "a/b".
      auto decoded = percentDecoded(piece);
      if (!decoded) return std::nullopt;
      segments.push_back(std::move(*decoded));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

std::optional<std::string> checkedApiBase(std::string_view api) {
  if (hasBlankOrControl(api) || api.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  const auto schemeEnd = api.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string scheme = asciiLowercased(api.substr(0, schemeEnd));
  const std::string_view rest = api.substr(schemeEnd + 3);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    // An IPv6 host has colons of its own, so it ends at the bracket: "[::1]:8080" gives "[::1]".
    const auto close = host.find(']');
    host = host.substr(0, close == std::string_view::npos ? host.size() : close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return std::nullopt;
  // The address is returned exactly as given; lowercasing serves only the comparisons.
  if (scheme == "https") return std::string(api);
  if (scheme == "http" && isLoopbackHost(asciiLowercased(host))) return std::string(api);
  return std::nullopt;
}

}  // namespace kadenzo::web
