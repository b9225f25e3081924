#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading and building the web addresses of the cloud client: the table link the user pastes, the
// open-API base address, and the escaping of the tokens put into request paths and queries.
// Pure functions; thread-safe.
namespace kadenzo::web {

// Every byte but ASCII letters, digits, "-", "_" and "~" as "%XX" (upper-case hexadecimal), so
// that any text stays one path segment or one query value ("." and ".." included).
[[nodiscard]] std::string percentEncoded(std::string_view text);
// "%XX" escapes (hexadecimal in either case) back to their bytes; none when an escape is cut
// short or not hexadecimal.
[[nodiscard]] std::optional<std::string> percentDecoded(std::string_view text);

// The path segments of a web link, empty ones left out, each percent-decoded. None when the link
// has blanks or control characters, no scheme, a scheme that does not begin with "http", or a bad
// escape in its path. The authority, query and fragment are not read.
[[nodiscard]] std::optional<std::vector<std::string>> linkPathSegments(std::string_view link);

// The open-API base address as given, when it can carry requests: https to any host, or plain
// http to a loopback host (localhost, 127.x.x.x, [::1]); a host, no user part, no query or
// fragment, no blanks or control characters. None otherwise.
[[nodiscard]] std::optional<std::string> checkedApiBase(std::string_view api);

}  // namespace kadenzo::web
