// The command line's text: which units count as white space, each argument's written form, the
// first token, the joins, and the buffer that holds it all.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "start.h"
#include "white_space.h"

namespace TorvaneLauncher {
namespace {

using TorvaneTest::WhiteSpaceUnits;

// Starts from an empty buffer, so the result has no leading space. The text is copied out because
// the buffer ends with this function.
std::wstring Written(std::wstring_view argument) {
  CommandLineBuffer buffer;
  AppendArgument(buffer, argument);
  return std::wstring(buffer.View());
}

std::wstring BuiltCommandLine(const StartRequest& request) {
  CommandLineBuffer buffer;
  BuildCommandLine(request, buffer);
  return std::wstring(buffer.View());
}

TEST(WhiteSpace, ExactlyTheTwentyFiveUnitsAndNothingElse) {
  // The counter is wider than wchar_t on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    const auto unit = static_cast<wchar_t>(value);
    const bool listed = WhiteSpaceUnits.find(unit) != std::wstring_view::npos;
    EXPECT_EQ(IsWhiteSpace(unit), listed) << std::hex << "U+" << value;
    // A double quote is not white space but still forces quoting, so it is the one unit on which
    // the two functions differ beyond plain negation.
    EXPECT_EQ(ContainsNoWhitespaceOrQuotes(std::wstring(1, unit)), !listed && unit != L'"')
        << std::hex << "U+" << value;
  }
}

// The offending unit is placed first, in the middle and last, so a scan that skips either end is
// noticed. The empty text passes this check although it is written as a pair of quotes, so
// AppendArgument has to treat it separately.
TEST(WhiteSpace, DecidedAtAnyPositionOfTheArgument) {
  EXPECT_TRUE(ContainsNoWhitespaceOrQuotes(L""));
  EXPECT_TRUE(ContainsNoWhitespaceOrQuotes(L"C:\\dir\\file.txt"));
  EXPECT_FALSE(ContainsNoWhitespaceOrQuotes(L" abc"));
  EXPECT_FALSE(ContainsNoWhitespaceOrQuotes(L"ab\"c"));
  EXPECT_FALSE(ContainsNoWhitespaceOrQuotes(L"abc\u3000"));
}

struct WrittenFormCase {
  const char* name;
  std::wstring argument;
  std::wstring written;
};

// GoogleTest finds this overload by argument type and prints the row's name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const WrittenFormCase& row, std::ostream* out) { *out << row.name; }

class WrittenForm : public testing::TestWithParam<WrittenFormCase> {};

TEST_P(WrittenForm, AloneAndAfterASpace) {
  const WrittenFormCase& row = GetParam();
  EXPECT_EQ(Written(row.argument), row.written);

  // The separating space comes from AppendArgument itself, and only when the buffer already holds
  // text. The written form must not depend on what stands before it.
  CommandLineBuffer buffer;
  buffer.Append(L"x");
  AppendArgument(buffer, row.argument);
  EXPECT_EQ(buffer.View(), L"x " + row.written);
}

const std::vector<WrittenFormCase> WrittenForms = {
    {"Plain", LR"(report.txt)", LR"(report.txt)"},
    {"Space", LR"(a b)", LR"("a b")"},
    {"InnerQuote", LR"(a"b)", LR"("a\"b")"},
    {"TrailingBackslashPlain", LR"(C:\dir\)", LR"(C:\dir\)"},
    {"TrailingBackslashQuoted", LR"(C:\My Dir\)", LR"("C:\My Dir\\")"},
    {"OneBackslashBeforeQuote", LR"(a\"b)", LR"("a\\\"b")"},
    {"TwoBackslashesBeforeQuote", LR"(a\\"b)", LR"("a\\\\\"b")"},
    {"BackslashBeforeOther", LR"(a\b c)", LR"("a\b c")"},
    {"Empty", L"", LR"("")"},
    {"IdeographicSpace", L"\u3000", L"\"\u3000\""},
    {"NoBreakSpace", L"\u00A0", L"\"\u00A0\""},
    {"LineSeparator", L"\u2028", L"\"\u2028\""},
    {"ZeroWidthSpacePlain", L"a\u200Bb", L"a\u200Bb"},
    {"NotWhiteSpacePlain", L"\uFEFF\u180E\u001C\u001D\u001E\u001F\u2060",
     L"\uFEFF\u180E\u001C\u001D\u001E\u001F\u2060"},
    {"TabUnescaped", L"a\tb", L"\"a\tb\""},
    {"LineFeedUnescaped", L"a\nb\r\n", L"\"a\nb\r\n\""},
    {"LoneQuote", LR"(")", LR"("\"")"},
    {"LoneBackslash", LR"(\)", LR"(\)"},
    {"BackslashPairPlain", LR"(\\server\share\)", LR"(\\server\share\)"},
    {"SpaceThenBackslash", LR"( \)", LR"(" \\")"},
    {"BackslashQuote", LR"(\")", LR"("\\\"")"},
    {"QuoteBackslash", LR"("\)", LR"("\"\\")"},
    {"RunOfThreeBeforeOtherThenQuote", LR"(a\\\b")", LR"("a\\\b\"")"},
    {"RunsAtEndAndInside", LR"(a\\ b\\)", LR"("a\\ b\\\\")"},
    {"AlreadyQuotedText", LR"("a b")", LR"("\"a b\"")"},
    {"QuotesOnly", LR"("")", LR"("\"\"")"},
    {"RunOfFourAtEnd", L"x \\\\\\\\", L"\"x \\\\\\\\\\\\\\\\\""},
    {"SurrogatePairPlain", L"\U0001F600", L"\U0001F600"},
    {"LoneSurrogatesPlain", std::wstring{L'\xD800', L'a', L'\xDC00'},
     std::wstring{L'\xD800', L'a', L'\xDC00'}},
    {"LoneSurrogateQuoted", std::wstring{L'\xDBFF', L' '}, std::wstring{L'"', L'\xDBFF', L' ', L'"'}},
};

INSTANTIATE_TEST_SUITE_P(Arguments, WrittenForm, testing::ValuesIn(WrittenForms),
                         [](const testing::TestParamInfo<WrittenFormCase>& info) {
                           // The row names become part of the test names, so they must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

struct FileNameCase {
  const char* name;
  std::wstring fileName;
  std::wstring firstToken;
};

void PrintTo(const FileNameCase& row, std::ostream* out) { *out << row.name; }

class FirstToken : public testing::TestWithParam<FileNameCase> {};

// No argument is added, so the whole command line is the first token.
TEST_P(FirstToken, IsTheQuotedFileName) {
  StartRequest request;
  request.fileName = GetParam().fileName;
  EXPECT_EQ(BuiltCommandLine(request), GetParam().firstToken);
}

const std::vector<FileNameCase> FileNames = {
    {"SpacesInsideNotEscaped", LR"(C:\Tools\T v\data\bin\Torvane.exe)",
     LR"("C:\Tools\T v\data\bin\Torvane.exe")"},
    {"TrailingBackslashUnpaired", LR"(C:\dir\)", LR"("C:\dir\")"},
    {"DriveRoot", LR"(E:\data\bin\Torvane.exe)", LR"("E:\data\bin\Torvane.exe")"},
    {"OuterWhiteSpaceTrimmed", L" \tC:\\a  b.exe\u3000\u2029", LR"("C:\a  b.exe")"},
    {"InnerWhiteSpaceKept", L"C:\\a \u00A0b.exe", L"\"C:\\a \u00A0b.exe\""},
    {"AlreadyQuoted", LR"("C:\a b.exe")", LR"("C:\a b.exe")"},
    {"QuotedAfterTrim", LR"(  "C:\a.exe"  )", LR"("C:\a.exe")"},
    {"OpeningQuoteOnly", LR"("C:\a.exe)", LR"(""C:\a.exe")"},
    // Its first and last unit are a double quote: it stands as it is.
    {"LoneQuote", LR"(")", LR"(")"},
    {"WhiteSpaceOnly", L" \t\u3000 ", LR"("")"},
    {"Empty", L"", LR"("")"},
    {"NotWhiteSpaceAtEndsKept", L"\u200Bx\uFEFF", L"\"\u200Bx\uFEFF\""},
};

INSTANTIATE_TEST_SUITE_P(FileNames, FirstToken, testing::ValuesIn(FileNames),
                         [](const testing::TestParamInfo<FileNameCase>& info) {
                           return std::string(info.param.name);
                         });

// Covers the three states of the argument list: absent, present but empty, and filled. The first
// two must give the same text, with no trailing space after the name.
TEST(CommandLine, JoinsWithExactlyOneSpaceAndNothingAtTheEnds) {
  StartRequest request;
  request.fileName = LR"(C:\Tools\T v\data\bin\Torvane.exe)";
  EXPECT_FALSE(request.argumentList.has_value());
  EXPECT_EQ(BuiltCommandLine(request), LR"("C:\Tools\T v\data\bin\Torvane.exe")");

  request.argumentList.emplace();
  EXPECT_EQ(BuiltCommandLine(request), LR"("C:\Tools\T v\data\bin\Torvane.exe")");

  // Removing the list makes the first AddArgument below create it again. The empty argument must
  // still appear as a pair of quotes, or the process would receive two arguments instead of three.
  request.argumentList.reset();
  for (const wchar_t* argument : {L"a.txt", L"", L"b c"}) {
    request.AddArgument(argument);
  }
  ASSERT_TRUE(request.argumentList.has_value());
  EXPECT_EQ(BuiltCommandLine(request), LR"("C:\Tools\T v\data\bin\Torvane.exe" a.txt "" "b c")");
}

TEST(CommandLine, LongerThanTheInlineStorageComesOutTheSame) {
  StartRequest request;
  request.fileName = LR"(C:\Tools\T v\data\bin\Torvane.exe)";
  std::wstring expected = LR"("C:\Tools\T v\data\bin\Torvane.exe")";
  // The length is checked only between full passes over the rows, so each written form is used at
  // least once and some append has to move the text out of the inline storage.
  while (expected.size() < 3 * CommandLineBuffer::InlineCapacity) {
    for (const WrittenFormCase& row : WrittenForms) {
      request.AddArgument(row.argument);
      expected += L' ' + row.written;
    }
  }

  CommandLineBuffer buffer;
  BuildCommandLine(request, buffer);
  EXPECT_EQ(buffer.View(), expected);
  EXPECT_FALSE(buffer.IsInline());
  // Terminate puts a NUL behind the text without counting it, so the length must stay equal to
  // that of the expected text.
  buffer.Terminate();
  EXPECT_EQ(buffer.Length(), expected.size());
  EXPECT_EQ(buffer.Data()[buffer.Length()], L'\0');
}

TEST(CommandLineBuffer, InlineUpTo255UnitsAndItsNul) {
  CommandLineBuffer buffer;
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(buffer.Capacity(), 256u);
  // 255 units and the NUL fill the 256 places exactly, so nothing has to move yet.
  buffer.AppendRepeated(L'a', 255);
  buffer.Terminate();
  EXPECT_TRUE(buffer.IsInline());
  EXPECT_EQ(buffer.Length(), 255u);
  EXPECT_EQ(buffer.Data()[255], L'\0');

  // The 256th unit still fits; its NUL does not.
  buffer.Append(L'b');
  EXPECT_TRUE(buffer.IsInline());
  buffer.Terminate();
  EXPECT_FALSE(buffer.IsInline());
  // The first Terminate did not count its NUL, so the appended unit took that place. The text must
  // read on without a gap after the move to larger storage.
  EXPECT_EQ(buffer.View(), std::wstring(255, L'a') + L'b');
  EXPECT_EQ(buffer.Data()[256], L'\0');
}

struct GrowthCase {
  std::size_t before;  // units written before the append that does not fit
  std::size_t append;
};

void PrintTo(const GrowthCase& row, std::ostream* out) { *out << row.before << " + " << row.append; }

class Growth : public testing::TestWithParam<GrowthCase> {};

// The append must not fit into the capacity reached before it, or the capacity stays the same and
// the check for twice its size fails. That is why a row like 1024 + 1 sits exactly on a boundary.
TEST_P(Growth, ToTwiceTheCapacityOrTheLengthNeededKeepingTheUnits) {
  CommandLineBuffer buffer;
  std::wstring expected;
  for (std::size_t i = 0; i < GetParam().before; ++i) {
    // Changing letters make units that were lost or shifted by a move visible, which a run of one
    // letter would hide.
    const auto unit = static_cast<wchar_t>(L'A' + (i % 26));
    buffer.Append(unit);
    expected += unit;
  }
  // Read after the first loop, because writing the earlier units may already have enlarged the
  // buffer.
  const std::size_t capacity = buffer.Capacity();
  const std::wstring more(GetParam().append, L'z');
  buffer.Append(std::wstring_view(more));
  expected += more;

  // Whichever is larger counts: 255 + 2 needs 257 units but must give at least 512, while 0 + 5000
  // must give at least 5000 because twice 256 is not enough.
  EXPECT_GE(buffer.Capacity(), std::max(2 * capacity, expected.size()));
  EXPECT_EQ(buffer.View(), expected);
}

INSTANTIATE_TEST_SUITE_P(Appends, Growth,
                         testing::Values(GrowthCase{0, 257}, GrowthCase{0, 5000}, GrowthCase{255, 2},
                                         GrowthCase{256, 1}, GrowthCase{300, 300}, GrowthCase{600, 3000},
                                         GrowthCase{1024, 1}));

}  // namespace
}  // namespace TorvaneLauncher
