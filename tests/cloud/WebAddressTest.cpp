/*
 * Checks the web address helpers with tables of cases: percent encoding and its inverse, splitting
 * a link into decoded path segments, and telling usable API bases from others. Malformed input
 * gives an empty optional, not a partial result.
 */
#include "cloud/WebAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kadenzo {
namespace {

using Segments = std::optional<std::vector<std::string>>;

// Dots are encoded too, since a segment of two bare dots would mean the parent folder in a path.
TEST(WebAddressTest, PercentEncodingKeepsEveryTextOneSegmentAndDecodesBack) {
  const struct {
    // A std::string with a given length keeps the leading NUL byte, at which a C string would end.
    std::string text;
    std::string encoded;
  } cases[] = {
      {"bascnAbc-_~09", "bascnAbc-_~09"},
      {"..", "%2E%2E"},
      {"a/b?c=d&e#f", "a%2Fb%3Fc%3Dd%26e%23f"},
      {"远方", "%E8%BF%9C%E6%96%B9"},
      {std::string("\0 %", 3), "%00%20%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(web::percentEncoded(c.text), c.encoded);
    EXPECT_EQ(web::percentDecoded(c.encoded), c.text);
  }
  EXPECT_EQ(web::percentDecoded("%e8%bf%9c"), "远") << "lower-case hexadecimal";
  // Both digits after the percent sign must be present and hexadecimal.
  for (const char* bad : {"%", "%4", "a%4", "%G0", "%0G"}) EXPECT_EQ(web::percentDecoded(bad), std::nullopt) << bad;
}

TEST(WebAddressTest, LinkPathSegmentsOfWebLinks) {
  const struct {
    const char* link;
    // An empty list means a web link without a path; nullopt means the text is no usable web link.
    // Escapes are decoded after splitting, so ..%2F..%2Fauth stays one segment, ../../auth.
    Segments expected;
  } cases[] = {
      {"https://tenant.example.com/base/bascnAbc?table=tbl1&view=vew1", std::vector<std::string>{"base", "bascnAbc"}},
      {"HTTP://x.example/wiki/Node#part", std::vector<std::string>{"wiki", "Node"}},
      {"https://x.example//base///bascn%41bc/", std::vector<std::string>{"base", "bascnAbc"}},
      {"https://x.example/base/..%2F..%2Fauth", std::vector<std::string>{"base", "../../auth"}},
      {"https:/base/bascnAbc", std::vector<std::string>{"base", "bascnAbc"}},
      {"https://x.example", std::vector<std::string>{}},
      {"https://x.example?base/y", std::vector<std::string>{}},
      {"ftp://x.example/base/bascnAbc", std::nullopt},
      {"x.example/base/bascnAbc", std::nullopt},
      {"://x.example/base", std::nullopt},
      {"1http://x.example/base", std::nullopt},
      {"https://x.example/base/a b", std::nullopt},
      {"https://x.example/base/%ZZ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(web::linkPathSegments(c.link), c.expected);
  }
}

// Plain http passes for loopback hosts only, so [::1] is accepted and [::2] is not. A query or
// fragment is refused, because text appended to such a base would not extend its path.
TEST(WebAddressTest, ApiBasesAreHttpsOrLoopbackHttp) {
  const struct {
    const char* base;
    bool accepted;
  } cases[] = {
      {"https://open.example.com/open-apis", true},
      {"HTTPS://open.example.com", true},
      {"http://127.0.0.1:8080/open-apis", true},
      {"http://LOCALHOST:1/x", true},
      {"http://[::1]:1/x", true},
      {"http://open.example.com/open-apis", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://[::2]/x", false},
      {"https://user@open.example.com/x", false},
      {"ftp://127.0.0.1/x", false},
      {"https://open.example.com/x?y=1", false},
      {"https://open.example.com/x#y", false},
      {"https:///open-apis", false},
      {"https://open.example.com/a b", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(web::checkedApiBase(c.base).has_value(), c.accepted);
  }
}

}  // namespace
}  // namespace kadenzo
