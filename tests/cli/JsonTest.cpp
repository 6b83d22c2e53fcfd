// JSON strings of the report: valid UTF-8 passes unchanged, everything else is marked and the
// exact bytes travel in a hex member.
#include <gtest/gtest.h>

#include "cli/Json.h"
#include "cli/Report.h"
#include "files/PathText.h"

namespace {

TEST(Json, TellsValidUtf8FromEverythingElse) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain.txt", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"\xE2\x82\xAC", true},       // U+20AC
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xFF", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut short
      {"a\xE2\x82", false},         // cut short
      {"\x80x", false},             // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(cli::IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Json, EscapesWhatJsonRequiresAndMarksInvalidBytes) {
  EXPECT_EQ(cli::JsonString("a\"b\\c\n\t\x01\x7F"), R"("a\"b\\c\n\t\u0001\u007f")");
  EXPECT_EQ(cli::JsonString("\xC3\xA9"), "\"\xC3\xA9\"");
  EXPECT_EQ(cli::JsonString("x\xFFy"), R"("x\ufffdy")");
  // What a terminal would act on is escaped too, and still decodes to the same text.
  EXPECT_EQ(cli::JsonString("a\xE2\x80\xAE"
                            "b\xC2\x85\xE2\x81\xA9\xE2\x80\xAF"),
            R"("a\u202eb\u0085\u2069)"
            "\xE2\x80\xAF\"");
  EXPECT_EQ(cli::JsonPathMembers("source", "d/\xC3\xA9"), "\"source\":\"d/\xC3\xA9\"");
  EXPECT_EQ(cli::JsonPathMembers("source", "d/\xFF!"), R"("source":"d/\ufffd!","source_hex":"642fff21")");
}

}  // namespace

namespace {

TEST(TextReport, PathsCannotBreakTheirLineOrReachTheTerminalAsControls) {
  EXPECT_EQ(cli::PrintablePath("plain/\xC3\xA9t\xC3\xA9.txt"), "plain/\xC3\xA9t\xC3\xA9.txt");
  // A byte outside UTF-8 is escaped too, so that the line stays valid UTF-8.
  EXPECT_EQ(cli::PrintablePath("latin/\xE9t\xE9 \xFF.txt"), "latin/\\xe9t\\xe9 \\xff.txt");
  EXPECT_EQ(cli::PrintablePath("a\nb\tc\rd"), "a\\nb\\tc\\rd");
  EXPECT_EQ(cli::PrintablePath("\x1B[31mred\x7F"), "\\x1b[31mred\\x7f");
  EXPECT_EQ(cli::PrintablePath("a\xE2\x80\xAA"
                               "b\xE2\x81\xA6\xE2\x80\xA9"),
            "a\\xe2\\x80\\xaab\\xe2\\x81\\xa6\xE2\x80\xA9");
  if (files::IsSeparator('\\')) {
    // Windows: the separator, which no name holds, stays as it is.
    EXPECT_EQ(cli::PrintablePath("C:\\back\\slash"), "C:\\back\\slash");
  } else {
    EXPECT_EQ(cli::PrintablePath("back\\slash\\n"), "back\\\\slash\\\\n");  // stays unambiguous
  }
}

}  // namespace
