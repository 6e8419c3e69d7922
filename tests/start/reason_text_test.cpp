// The reason text and the failure detail. FormatMessageW is faked in the seam: Wine cannot be made
// to answer 122, fail a second time, or hand out a text with a chosen ending.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "start.h"
#include "system.h"

namespace TorvaneLauncher {
namespace {

// What one FormatMessageW call of the fake answers.
struct Answer {
  DWORD length = 0;       // 0: the call fails with `error`
  std::wstring text;      // copied out when length > 0 (and, when allocating, whenever `allocate`)
  DWORD error = 0;        // left in the last-error value, on success too
  bool allocate = false;  // allocate-buffer mode: hands out a LocalAlloc'd buffer
};

// The arguments of one call, copied as they came in, since the checks run after ReasonText has
// returned. By then `buffer` no longer points at live storage, so it may be compared with null but
// not read.
struct FormatCall {
  DWORD flags;
  LPCVOID source;
  DWORD messageId;
  DWORD languageId;
  LPWSTR buffer;
  DWORD size;
  va_list* arguments;
  DWORD lastErrorOnEntry;
};

// The script and the log of one test case. `first` answers calls that bring their own buffer,
// `second` answers calls in allocate-buffer mode; `allocated` and `freed` are compared at the end
// to find a leak or a double free.
struct Fake {
  Answer first;
  Answer second;
  std::vector<FormatCall> calls;
  std::vector<HLOCAL> allocated;
  std::vector<HLOCAL> freed;
};

// FormatMessageW has no parameter for a context pointer, so the fake reaches its state through
// this global. It must be set before the fake or the spy is called.
Fake* fake = nullptr;

// Picks the answer by the allocate flag, not by counting calls, so a caller that passes the wrong
// flags gets the wrong answer as well as a wrong log entry.
DWORD WINAPI FakeFormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                DWORD size, va_list* arguments) {
  // GetLastError is read while the entry is being built, before anything in here can change the
  // value the caller left.
  fake->calls.push_back({flags, source, messageId, languageId, buffer, size, arguments, ::GetLastError()});
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    const Answer& answer = fake->second;
    if (answer.allocate) {
      // In this mode `buffer` is really the address of a pointer that receives the text. The block
      // comes from LocalAlloc because SpyLocalFree hands it on to the real LocalFree.
      auto* text =
          static_cast<wchar_t*>(::LocalAlloc(LMEM_FIXED, (answer.text.size() + 1) * sizeof(wchar_t)));
      answer.text.copy(text, answer.text.size());
      text[answer.text.size()] = L'\0';
      *reinterpret_cast<wchar_t**>(buffer) = text;
      fake->allocated.push_back(text);
    }
    ::SetLastError(answer.error);
    // The length is returned whether or not a buffer was handed out, so an answer can fail with 0
    // and still leave memory for the caller to free.
    return answer.length;
  }
  const Answer& answer = fake->first;
  if (answer.length > 0) {
    // Copies at most `size` units and adds no NUL, so the caller has to rely on the returned
    // length. A 256-unit text fills a 256-unit buffer to its last element.
    answer.text.copy(buffer, size);
  }
  ::SetLastError(answer.error);
  return answer.length;
}

// Logs the pointer, then really frees it; the logged values are good for comparison and nothing
// else.
HLOCAL WINAPI SpyLocalFree(HLOCAL memory) {
  fake->freed.push_back(memory);
  return ::LocalFree(memory);
}

class WithFakeFormatMessage {
 public:
  WithFakeFormatMessage() : calls_(Faked()) {}

 private:
  // Starts from the real table and replaces two entries, so every other system call keeps its real
  // function. Static, because it runs while calls_ is still being initialised.
  static SystemCalls Faked() {
    SystemCalls calls = RealSystemCalls();
    calls.FormatMessageW = &FakeFormatMessageW;
    calls.LocalFree = &SpyLocalFree;
    return calls;
  }
  ScopedSystemCalls calls_;
};

Answer Text(const std::wstring& text, DWORD misleadingError = 0) {
  return {static_cast<DWORD>(text.size()), text, misleadingError, false};
}
Answer Fails(DWORD error) { return {0, L"", error, false}; }
Answer Allocates(const std::wstring& text) { return {static_cast<DWORD>(text.size()), text, 0, true}; }
Answer FailsAfterAllocating(DWORD error) { return {0, L"partial", error, true}; }

// 700 + 2 + 9 = 711 units, well past the 256 of the first buffer. The inner line break has to
// survive the trimming.
const std::wstring LongText = std::wstring(700, L'x') + L"\r\nlast line";

struct ReasonCase {
  const char* name;
  DWORD errorCode;
  Answer first;
  Answer second;
  std::wstring reason;
  std::size_t calls;
};

// googletest finds this by argument-dependent lookup and prints the row's name instead of the
// bytes of the struct.
void PrintTo(const ReasonCase& row, std::ostream* out) { *out << row.name; }

class Reason : public testing::TestWithParam<ReasonCase> {};

TEST_P(Reason, FromTheSystemTextTrimmedOrTheFallback) {
  const ReasonCase& row = GetParam();
  Fake state{.first = row.first, .second = row.second, .calls = {}, .allocated = {}, .freed = {}};
  fake = &state;
  {
    WithFakeFormatMessage faked;
    EXPECT_EQ(ReasonText(row.errorCode), row.reason);
  }
  // `state` dies with this function, so the global must not keep pointing at it.
  fake = nullptr;

  // An ASSERT, because the code below indexes into state.calls.
  ASSERT_EQ(state.calls.size(), row.calls);
  if (row.calls >= 1) {
    const FormatCall& call = state.calls[0];
    EXPECT_EQ(call.flags, 0x3200u);
    EXPECT_EQ(call.source, nullptr);
    EXPECT_EQ(call.messageId, row.errorCode);
    EXPECT_EQ(call.languageId, 0u);
    EXPECT_NE(call.buffer, nullptr);
    // Counted in wchar_t units, not bytes.
    EXPECT_EQ(call.size, 256u);
    EXPECT_EQ(call.arguments, nullptr);
    // The last-error value has to be cleared before the call, so that a code read afterwards comes
    // from this call and not from an earlier one.
    EXPECT_EQ(call.lastErrorOnEntry, 0u);
  }
  if (row.calls == 2) {
    const FormatCall& call = state.calls[1];
    // The first call's flags plus FORMAT_MESSAGE_ALLOCATE_BUFFER, the bit that leads the fake to
    // `second`.
    EXPECT_EQ(call.flags, 0x3300u);
    EXPECT_EQ(call.source, nullptr);
    EXPECT_EQ(call.messageId, row.errorCode);
    EXPECT_EQ(call.languageId, 0u);
    EXPECT_NE(call.buffer, nullptr);
    EXPECT_EQ(call.size, 0u);
    EXPECT_EQ(call.arguments, nullptr);
    // The first call left ERROR_INSUFFICIENT_BUFFER behind, so 0 here shows that the value was
    // cleared a second time.
    EXPECT_EQ(call.lastErrorOnEntry, 0u);
  }
  // Whatever the system allocated is freed, once, and nothing else is.
  EXPECT_EQ(state.freed, state.allocated);
}

// Must stay below LongText: objects in one source file are initialised from top to bottom, and a
// row copies it. Trimming takes units up to U+0020 off the end alone, so U+007F, U+00A0 and U+3000
// stop it and leading blanks stay. The fallback shows the code in lowercase hex without padding:
// 1234 is 0x4d2, 175 is 0xaf.
const std::vector<ReasonCase> Reasons = {
    {"CrLfTrimmed", 5, Text(L"Access denied.\r\n"), {}, L"Access denied.", 1},
    {"InnerLineBreakKept",
     5,
     Text(L"First line.\r\nSecond line.\r\n"),
     {},
     L"First line.\r\nSecond line.",
     1},
    {"EveryUnitUpToSpaceTrimmed",
     5,
     Text(L"  Lead\t.\x01\x1F \t\r\n\x7F \x20\r\n"),
     {},
     L"  Lead\t.\x01\x1F \t\r\n\x7F",
     1},
    {"WideSpacesKept", 5, Text(L"Text\u00A0\u3000\r\n"), {}, L"Text\u00A0\u3000", 1},
    {"BlanksOnlyBecomeEmpty", 5, Text(L" \r\n"), {}, L"", 1},
    {"MisleadingErrorOnSuccess", 2, Text(L"Not found.\r\n", ERROR_INSUFFICIENT_BUFFER), {}, L"Not found.", 1},
    {"WholeBuffer", 2, Text(std::wstring(256, L'y')), {}, std::wstring(256, L'y'), 1},
    {"TooLongFetchedWhole", 1234, Fails(ERROR_INSUFFICIENT_BUFFER), Allocates(LongText + L"\r\n \r\n"),
     LongText, 2},
    {"SecondFailsAfterAllocating", 1234, Fails(ERROR_INSUFFICIENT_BUFFER),
     FailsAfterAllocating(ERROR_OUTOFMEMORY), L"Unknown error (0x4d2)", 2},
    {"SecondFailsWithNothing", 1234, Fails(ERROR_INSUFFICIENT_BUFFER), Fails(ERROR_OUTOFMEMORY),
     L"Unknown error (0x4d2)", 2},
    {"NoTextNoSecondCall", 175, Fails(ERROR_MR_MID_NOT_FOUND), Allocates(L"unused"), L"Unknown error (0xaf)",
     1},
    {"ZeroInHex", 0, Fails(ERROR_MR_MID_NOT_FOUND), {}, L"Unknown error (0x0)", 1},
    {"NoLeadingZeros", 0x10, Fails(ERROR_MR_MID_NOT_FOUND), {}, L"Unknown error (0x10)", 1},
    {"TopBitEightDigits", 0xC0000409, Fails(ERROR_MR_MID_NOT_FOUND), {}, L"Unknown error (0xc0000409)", 1},
    {"AllBitsSet", 0xFFFFFFFF, Fails(0), {}, L"Unknown error (0xffffffff)", 1},
    {"BadExeFormatNotAsked", ERROR_BAD_EXE_FORMAT, Text(L"unused"), {}, L"InvalidApplication", 0},
    {"MachineMismatchNotAsked",
     ERROR_EXE_MACHINE_TYPE_MISMATCH,
     Text(L"unused"),
     {},
     L"InvalidApplication",
     0},
};

INSTANTIATE_TEST_SUITE_P(Codes, Reason, testing::ValuesIn(Reasons),
                         [](const testing::TestParamInfo<ReasonCase>& info) {
                           return std::string(info.param.name);
                         });

// Runs without the fake, against the real FormatMessageW. It checks the shape of the text and not
// its wording, which depends on the system.
TEST(SystemText, ComesWithoutItsTrailingLineBreak) {
  const std::wstring reason = ReasonText(ERROR_FILE_NOT_FOUND);
  // Calling back() on an empty string is undefined, so the test has to stop here if there is no
  // text.
  ASSERT_FALSE(reason.empty());
  EXPECT_GT(reason.back(), L' ');
  EXPECT_EQ(reason.find(L"Unknown error"), std::wstring::npos);
}

struct DetailCase {
  const char* name;
  std::wstring reason;
  DWORD errorCode;
  std::wstring fileName;
  std::wstring workingDirectory;
  std::wstring detail;
};

void PrintTo(const DetailCase& row, std::ostream* out) { *out << row.name; }

class Detail : public testing::TestWithParam<DetailCase> {};

TEST_P(Detail, JoinsTheFourPiecesWithCommaSpace) {
  const DetailCase& row = GetParam();
  const StartFailure failure =
      CreateExceptionForErrorStartingProcess(row.reason, row.errorCode, row.fileName, row.workingDirectory);
  // Read through the base class, the way a handler that catches Failure sees it.
  const Failure& asFailure = failure;
  EXPECT_EQ(asFailure.ErrorCode(), row.errorCode);
  EXPECT_EQ(asFailure.Message(), row.detail);
}

// The error code is carried beside the text and does not appear in it. An empty reason still gets
// its separator, so that detail ends with a comma and a space.
INSTANTIATE_TEST_SUITE_P(
    Details, Detail,
    testing::Values(
        DetailCase{"InvalidApplication", L"InvalidApplication", 193, LR"(C:\Tools\data\bin\Torvane.exe)",
                   LR"(C:\Tools\)",
                   LR"(ErrorStartingProcess, C:\Tools\data\bin\Torvane.exe, C:\Tools\, InvalidApplication)"},
        DetailCase{"DriveRoot", L"File not found.", 2, LR"(E:\data\bin\Torvane.exe)", LR"(E:\)",
                   LR"(ErrorStartingProcess, E:\data\bin\Torvane.exe, E:\, File not found.)"},
        DetailCase{"InnerLineBreakStays", L"One.\r\nTwo.", 5, LR"(C:\a b\data\bin\Torvane.exe)",
                   LR"(C:\a b\)",
                   L"ErrorStartingProcess, C:\\a b\\data\\bin\\Torvane.exe, C:\\a b\\, One.\r\nTwo."},
        DetailCase{"EmptyReason", L"", 0, L"f", L"d", L"ErrorStartingProcess, f, d, "}),
    [](const testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace TorvaneLauncher
