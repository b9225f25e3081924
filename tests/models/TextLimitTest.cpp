#include "models/TextLimit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/UnicodeText.h"

namespace kadenzo {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Texts within both limits stay as they are; longer ones are cut at a character boundary, end in
// "…" and keep within both limits, however long they were.
TEST(TextLimitTest, LongTextsAreCutAtACharacterBoundaryWithAMark) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of 18 bytes
  const std::string accented = "e\u0301";                                      // one character of 3 bytes
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"short", "Blue Harbor", "Blue Harbor"},
      {"300 characters of three bytes", repeated("远", 300), repeated("远", 300)},
      {"301 characters", repeated("远", 301), repeated("远", 299) + "…"},
      {"megabytes", repeated("a", 4'000'000), repeated("a", 299) + "…"},
      {"combining marks stay with their letter", repeated(accented, 400), repeated(accented, 299) + "…"},
      {"the byte limit cuts before a character", repeated(family, 100), repeated(family, 66) + "…"},
      {"blanks and line breaks before the cut go", repeated("a", 298) + " \n" + repeated("b", 10),
       repeated("a", 298) + "…"},
      {"a single character beyond the byte limit is cut between code points", "a" + repeated("\u0301", 2000),
       "a" + repeated("\u0301", 298) + "…"},
      {"ill-formed bytes in the part kept", repeated("\xff", 400), repeated("\uFFFD", 299) + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = text::limitOutsideText(c.text);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(cut.size(), text::kOutsideTextMaxBytes);
    EXPECT_LE(text::graphemeCount(cut), text::kOutsideTextMaxCharacters);
  }
}

}  // namespace
}  // namespace kadenzo
