// Real starts under Wine: the probe, started by Start, reports its argv as the C run time split
// it and its GetCommandLineW; failures come from CreateProcessW itself.

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "probe_site.h"
#include "start.h"
#include "white_space.h"

namespace TorvaneLauncher {
namespace {

using TorvaneTest::FailureDetail;
using TorvaneTest::ProbeRecord;
using TorvaneTest::ProbeSite;
using TorvaneTest::ScopedVariable;
using TorvaneTest::StartProbe;
using TorvaneTest::StartRetryingWineLoss;
using TorvaneTest::TrimmedSystemText;
using TorvaneTest::WhiteSpaceUnits;

// An independent writer of the same form, kept deliberately different in shape: backslashes are
// held back until the unit after them decides how many to write.
std::wstring ReferenceWrittenForm(const std::wstring& argument) {
  // An empty argument is not plain: written bare it would leave nothing between two spaces, and
  // the split would lose it.
  const bool plain =
      !argument.empty() && argument.find_first_of(std::wstring(WhiteSpaceUnits) + L'"') == std::wstring::npos;
  if (plain) return argument;
  std::wstring out = L"\"";
  // Length of the backslash run read but not yet written.
  std::size_t pending = 0;
  for (wchar_t unit : argument) {
    if (unit == L'\\') {
      ++pending;
      continue;
    }
    // Before a double quote, n backslashes become 2n + 1: n escaped pairs and one to escape the
    // quote. Before any other unit they stay n. For a\\"b, pending is 2 at the quote, so five
    // backslashes are written and then the quote.
    out.append(unit == L'"' ? (2 * pending) + 1 : pending, L'\\');
    out += unit;
    pending = 0;
  }
  out.append(2 * pending, L'\\');
  return out + L'"';
}

// Shows code units as numbers, since lone surrogates and invisible units cannot be read in a test
// log. The size is written before std::hex takes effect, so it is decimal while the units are
// hexadecimal.
std::string Describe(const std::wstring& text) {
  std::ostringstream out;
  out << text.size() << " units:" << std::hex;
  for (wchar_t unit : text) out << ' ' << static_cast<unsigned>(unit);
  return out.str();
}

// The first element where `actual` differs from `expected`, or "" when they are equal.
std::string FirstDifference(const std::vector<std::wstring>& actual,
                            const std::vector<std::wstring>& expected) {
  // Runs to the longer of the two lengths, so a missing or surplus element is reported as
  // "nothing" on one side instead of being overlooked.
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    // The two bounds checks come first and keep the comparison from indexing past the shorter
    // vector.
    if (i >= actual.size() || i >= expected.size() || actual[i] != expected[i]) {
      return "element " + std::to_string(i) + ": got " +
             (i < actual.size() ? Describe(actual[i]) : std::string("nothing")) + ", want " +
             (i < expected.size() ? Describe(expected[i]) : std::string("nothing"));
    }
  }
  return "";
}

std::vector<std::wstring> CommandLineToArgv(const std::wstring& commandLine) {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::wstring> result(split, split + count);
  // The array and its strings are one block, so a single LocalFree releases both; the strings were
  // copied into `result` before that.
  LocalFree(split);
  return result;
}

// Hand-picked arguments for the edges of the quoting rules: empty strings, backslash runs before a
// quote, before the end and before other units, lone surrogates, and units that resemble white
// space. Wildcards and %PATH% have to arrive as written, without expansion.
std::vector<std::wstring> FixedArguments() {
  return {
      L"",
      L"report.txt",
      L"a b",
      LR"(a"b)",
      LR"(C:\dir\)",
      LR"(C:\My Dir\)",
      LR"(a\"b)",
      LR"(a\\"b)",
      LR"(a\b c)",
      L"\u3000",
      L"a\u200Bb",
      L"\"",
      L"\\",
      L"\\\\",
      L"\\\"",
      L"\"\\",
      L"\"\"",
      L"\"\"\"",
      L" ",
      L"\t",
      L"\n",
      L"a\tb\nc",
      LR"("a b")",
      LR"(\\server\share\dir with space\)",
      LR"(x\\\\)",
      LR"(x \\\\)",
      LR"(\\\" \\\\" \)",
      L"",
      L"*.txt",
      L"?",
      L"%PATH%",
      L"a=b",
      L"\U0001F600 \U0001F600",
      std::wstring{L'\xD800'},
      std::wstring{L'\xDFFF', L' ', L'\xD800'},
      L"\uFEFF\u180E\u2060\u001C\u001D\u001E\u001F",
      L"\u0085\u00A0\u1680\u2028\u2029\u202F\u205F",
      std::wstring(WhiteSpaceUnits),
      L"\x01\x7F\uFFFF",
  };
}

// Builds an argument from 1 to 10 random pieces, weighted towards quotes, backslashes and white
// space, where the written form gets difficult. About one in twelve is empty. It takes its numbers
// by remainder from std::mt19937, whose sequence the standard fixes, so a given seed yields the
// same arguments with any library.
std::wstring RandomArgument(std::mt19937& random) {
  auto below = [&random](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
  if (below(12) == 0) return L"";
  static const std::wstring letters = L"aZ9-_.,;:=*?%^&|<>()[]{}!'`~/\u00E9\u6F22";
  static const std::wstring notWhiteSpace = L"\u200B\uFEFF\u180E\u2060\u001C\u001D\u001E\u001F\x01\x7F";
  std::wstring argument;
  for (std::size_t pieces = 1 + below(10); pieces > 0; --pieces) {
    // Draws 0 to 10; the default branch is the value 10, a plain space.
    switch (below(11)) {
      case 0:
      case 1:
        argument += letters[below(letters.size())];
        break;
      case 2:
        argument += L'"';
        break;
      case 3:
        // 1 to 5 backslashes with nothing after them: the next piece, or the end of the argument,
        // decides whether they need doubling.
        argument.append(1 + below(5), L'\\');
        break;
      case 4:
        // 1 to 4 backslashes directly before a quote, the case where they must be doubled and one
        // more added.
        argument.append(1 + below(4), L'\\');
        argument += L'"';
        break;
      case 5:
        argument += WhiteSpaceUnits[below(WhiteSpaceUnits.size())];
        break;
      case 6:
        argument += below(2) == 0 ? L'\t' : L'\n';
        break;
      case 7:
        argument += notWhiteSpace[below(notWhiteSpace.size())];
        break;
      case 8:  // a lone high or low surrogate
        // Covers U+D800 to U+DFFF. Two such pieces in a row may happen to form a valid pair, which
        // must come back unchanged just the same.
        argument += static_cast<wchar_t>(0xD800 + below(0x800));
        break;
      case 9:  // a pair
        argument += static_cast<wchar_t>(0xD800 + below(0x400));
        argument += static_cast<wchar_t>(0xDC00 + below(0x400));
        break;
      default:
        argument += L' ';
        break;
    }
  }
  return argument;
}

// Packs the arguments into as few starts as the length limit allows, then checks each start three
// ways: the raw command line against the reference writer, the child's argv, and the split by
// CommandLineToArgvW.
TEST(RoundTrip, CRunTimeAndCommandLineToArgvWGiveBackEveryArgument) {
  constexpr std::size_t RandomArguments = 10000;
  constexpr std::size_t CommandLineLimit = 32000;  // CreateProcessW takes at most 32,767 units

  ProbeSite site;
  // A fixed seed, so a failing argument turns up again on the next run.
  std::mt19937 random(20261221);
  std::vector<std::wstring> arguments = FixedArguments();
  while (arguments.size() < RandomArguments + FixedArguments().size()) {
    arguments.push_back(RandomArgument(random));
  }

  std::size_t next = 0;
  int start = 0;
  // Each pass is one start, and `next` carries on where the last one stopped. The loop ends
  // because every start takes at least one argument: a random one has at most 10 pieces of 5
  // units, so its written form with quotes and the leading space is at most 2 * 50 + 3 = 103
  // units.
  for (; next < arguments.size(); ++start) {
    StartRequest request = site.Request();
    std::wstring expectedLine = L"\"" + site.mainExecutable + L"\"";
    // argv begins with the program's own name, unquoted, so the trace below subtracts 1 to count
    // the arguments.
    std::vector<std::wstring> expectedArgv = {site.mainExecutable};
    for (; next < arguments.size(); ++next) {
      const std::wstring piece = L" " + ReferenceWrittenForm(arguments[next]);
      // Leaves `next` in place, so the argument that did not fit becomes the first of the
      // following start.
      if (expectedLine.size() + piece.size() > CommandLineLimit) break;
      expectedLine += piece;
      expectedArgv.push_back(arguments[next]);
      request.AddArgument(arguments[next]);
    }
    SCOPED_TRACE("start " + std::to_string(start) + " with " + std::to_string(expectedArgv.size() - 1) +
                 " arguments");

    // Every start gets a record path of its own, so an earlier child's record cannot be taken for
    // this one's.
    const ProbeRecord record = StartProbe(request, site.temp.Path() + L"record-" + std::to_wstring(start));
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both lines in full, up to
    // 32,000 units each.
    EXPECT_TRUE(record.commandLine == expectedLine) << "GetCommandLineW " << Describe(record.commandLine);
    EXPECT_EQ(FirstDifference(record.argv, expectedArgv), "") << "C run time";
    EXPECT_EQ(FirstDifference(CommandLineToArgv(record.commandLine), expectedArgv), "")
        << "CommandLineToArgvW";
  }
}

TEST(Start, ChildInheritsHandlesAndEnvironmentAndRunsInTheFolder) {
  ProbeSite site;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  // CreatePipe made both ends inheritable; this takes the read end out, so the write end is the
  // one the child can receive.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  const std::wstring value = L"echo \u00E9\u3000\U0001F600 \"quoted\"";
  // Declared outside the block, because the checks need it after the variables have been restored.
  ProbeRecord record;
  {
    // An inherited handle has the same numeric value in the child, so passing the number through
    // the environment is enough.
    const ScopedVariable handle(L"TORVANE_PROBE_HANDLE",
                                std::to_wstring(reinterpret_cast<std::uintptr_t>(writeEnd)));
    const ScopedVariable echo(L"TORVANE_PROBE_ECHO", L"TORVANE_START_ECHO");
    const ScopedVariable echoed(L"TORVANE_START_ECHO", value);
    StartRequest request = site.Request();
    request.AddArgument(L"one");
    record = StartProbe(request, site.temp.Path() + L"record");
  }
  // Has to come before ReadFile: while this process held a write end, a read from an empty pipe
  // would wait forever. With it closed, a child that wrote nothing makes the read fail and `read`
  // stays 0.
  CloseHandle(writeEnd);
  char received[16] = {};
  DWORD read = 0;
  ReadFile(readEnd, received, sizeof received, &read, nullptr);
  CloseHandle(readEnd);

  EXPECT_EQ(record.handleWrite, L"ok");
  // Built from the byte count, as the pipe delivers no terminating NUL.
  EXPECT_EQ(std::string(received, read), "inherited");
  EXPECT_EQ(record.echoed, value);
  // The current directory is reported without a trailing backslash, while site.folder ends in one.
  EXPECT_EQ(record.workingDirectory + L"\\", site.folder);
  EXPECT_EQ(record.argv, (std::vector<std::wstring>{site.mainExecutable, L"one"}));
}

// The handles this process holds. Wine's GetProcessHandleCount answers 0 whatever is open, so the
// values that GetHandleInformation accepts are counted instead. Wine hands out the lowest free
// multiple of 4, so a long run of unused values marks the end of the table.
std::vector<HANDLE> OpenHandles() {
  std::vector<HANDLE> open;
  std::uintptr_t last = 0;
  // The bound moves with each handle found: the scan gives up after 256 unused values in a row
  // (1024 / 4). It begins at 4 because 0 is the null handle.
  for (std::uintptr_t value = 4; value <= last + 1024; value += 4) {
    const auto handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (GetHandleInformation(handle, &flags)) {
      open.push_back(handle);
      last = value;
    }
  }
  return open;
}

// Compares by value, so a handle closed since `before` is not reported, and neither is a new one
// that took over an old value.
std::vector<HANDLE> NewHandles(const std::vector<HANDLE>& before) {
  std::vector<HANDLE> added;
  for (HANDLE handle : OpenHandles()) {
    if (std::find(before.begin(), before.end(), handle) == before.end()) added.push_back(handle);
  }
  return added;
}

TEST(Start, LeavesExactlyTheProcessHandleOpen) {
  ProbeSite site;
  const StartRequest request = site.Request();

  const std::vector<HANDLE> before = OpenHandles();
  ASSERT_FALSE(before.empty());
  {
    ProcessRecord record = StartRetryingWineLoss(request);
    ASSERT_TRUE(record.HasHandle());
    ASSERT_TRUE(record.HasId());
    EXPECT_EQ(record.Request().fileName, request.fileName);
    // One new handle, the process's; the thread's was closed at once.
    EXPECT_EQ(NewHandles(before), std::vector<HANDLE>{record.Handle()});
    EXPECT_EQ(GetProcessId(record.Handle()), record.Id());
    EXPECT_EQ(WaitForSingleObject(record.Handle(), 30000), WAIT_OBJECT_0);

    // A moved record still owns the one handle.
    ProcessRecord moved = std::move(record);
    EXPECT_EQ(NewHandles(before), std::vector<HANDLE>{moved.Handle()});
  }
  EXPECT_EQ(NewHandles(before), std::vector<HANDLE>{});

  // Kept until the process ends: dropping the record no longer closes it.
  HANDLE kept = nullptr;
  {
    ProcessRecord record = StartRetryingWineLoss(request);
    record.KeepHandleUntilExit();
    kept = record.Handle();
    EXPECT_TRUE(record.HasHandle());
  }
  EXPECT_EQ(NewHandles(before), std::vector<HANDLE>{kept});
  EXPECT_EQ(WaitForSingleObject(kept, 30000), WAIT_OBJECT_0);
  CloseHandle(kept);
}

// Which text the failure should carry: the fixed word, or the system's own message, looked up at
// run time because its wording is not fixed.
enum class Expected { InvalidApplication, SystemText };

struct RealFailureCase {
  const char* name;
  DWORD errorCode;
  Expected reason;
  // Adjusts a request that would succeed into one that fails.
  void (*breakRequest)(ProbeSite& site, StartRequest& request);
};

void PrintTo(const RealFailureCase& row, std::ostream* out) { *out << row.name; }

class RealFailure : public testing::TestWithParam<RealFailureCase> {};

TEST_P(RealFailure, CarriesTheCodeAndTheDetail) {
  const RealFailureCase& row = GetParam();
  ProbeSite site;
  StartRequest request = site.Request();
  row.breakRequest(site, request);

  try {
    static_cast<void>(Start(request));
    FAIL() << "Start succeeded";
  } catch (const StartFailure& failure) {
    EXPECT_EQ(failure.ErrorCode(), row.errorCode);
    const std::wstring reason = row.reason == Expected::InvalidApplication
                                    ? L"InvalidApplication"
                                    : TrimmedSystemText(failure.ErrorCode());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(failure.Message(), FailureDetail(request, reason));
  }
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in the row.
// The text file overwrites the program at the same path, so the file is found but cannot be
// loaded; deleting it gives the not-found code instead.
INSTANTIATE_TEST_SUITE_P(
    UnderWine, RealFailure,
    testing::Values(RealFailureCase{"TextFileAsProgram", ERROR_BAD_EXE_FORMAT, Expected::InvalidApplication,
                                    [](ProbeSite& site, StartRequest&) {
                                      TorvaneTest::WriteTextFile(site.mainExecutable,
                                                                 "This is no program.\r\n");
                                    }},
                    RealFailureCase{
                        "MissingProgram", ERROR_FILE_NOT_FOUND, Expected::SystemText,
                        [](ProbeSite& site, StartRequest&) { DeleteFileW(site.mainExecutable.c_str()); }},
                    RealFailureCase{"MissingWorkingDirectory", ERROR_DIRECTORY, Expected::SystemText,
                                    [](ProbeSite& site, StartRequest& request) {
                                      request.workingDirectory = site.folder + L"gone\\";
                                    }}),
    [](const testing::TestParamInfo<RealFailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace TorvaneLauncher
