// What CreateProcessW is given and what becomes of its handles. A spy in the seam records each
// call and passes it on to Windows; only the refusals that Wine does not produce are faked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "probe_site.h"
#include "start.h"
#include "system.h"

namespace TorvaneLauncher {
namespace {

using TorvaneTest::FailureDetail;
using TorvaneTest::ProbeSite;
using TorvaneTest::TrimmedSystemText;

// One recorded call. Texts and structures are copied, since what the pointers refer to need not
// outlive the call. The attribute pointers are kept as well, only to compare them with each other
// and with null.
struct CreateCall {
  bool applicationNameNull = false;
  std::wstring commandLine;
  LPSECURITY_ATTRIBUTES processAttributes = nullptr;
  LPSECURITY_ATTRIBUTES threadAttributes = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  BOOL inheritHandles = FALSE;
  DWORD flags = 0;
  LPVOID environment = nullptr;
  bool directoryNull = false;
  std::wstring directory;
  STARTUPINFOW startup{};
  DWORD lastErrorOnEntry = 0;
  PROCESS_INFORMATION result{};
};

// A refusal that Wine does not produce: the error and what PROCESS_INFORMATION is left holding.
struct Refusal {
  DWORD error = 0;  // 0: the last-error value is left alone
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
};

// Values no real handle has (those are multiples of 4); never passed on to CloseHandle.
const auto FakeProcess = reinterpret_cast<HANDLE>(0x7FFF0001);
const auto FakeThread = reinterpret_cast<HANDLE>(0x7FFF0002);

// Windows' limit for a command line, its NUL included; Wine takes longer ones.
constexpr std::size_t CommandLineLimit = 32767;

struct Spy {
  std::optional<Refusal> refusal;
  bool refuseOverlongLines = false;  // as Windows does, with ERROR_FILENAME_EXCED_RANGE
  std::vector<CreateCall> creates;
  std::vector<HANDLE> closed;
  std::size_t formatCalls = 0;
};

// The replaced functions have the fixed signatures of Windows and no room for a context pointer,
// so they reach their state through this variable. It is set only while a Spied exists.
Spy* spy = nullptr;

BOOL WINAPI SpyCreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                              LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                              BOOL inheritHandles, DWORD flags, LPVOID environment, LPCWSTR directory,
                              LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
  CreateCall call;
  call.lastErrorOnEntry = ::GetLastError();
  call.applicationNameNull = applicationName == nullptr;
  call.commandLine = commandLine;
  call.processAttributes = processAttributes;
  call.threadAttributes = threadAttributes;
  if (processAttributes != nullptr) call.attributes = *processAttributes;
  call.inheritHandles = inheritHandles;
  call.flags = flags;
  call.environment = environment;
  call.directoryNull = directory == nullptr;
  call.directory = directory != nullptr ? directory : L"";
  call.startup = *startup;

  BOOL created = FALSE;
  if (spy->refuseOverlongLines && call.commandLine.size() + 1 > CommandLineLimit) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
  } else if (spy->refusal) {
    information->hProcess = spy->refusal->process;
    information->hThread = spy->refusal->thread;
    if (spy->refusal->error != 0) ::SetLastError(spy->refusal->error);
  } else {
    created = ::CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes,
                               inheritHandles, flags, environment, directory, startup, information);
  }
  const DWORD error = ::GetLastError();
  call.result = *information;
  spy->creates.push_back(call);
  ::SetLastError(error);
  return created;
}

// Leaves a last-error value of its own, as a close may: the creation's error code must have been
// read before the thread's handle is closed.
constexpr DWORD CloseLeavesError = ERROR_BUSY;

BOOL WINAPI SpyCloseHandle(HANDLE handle) {
  spy->closed.push_back(handle);
  const BOOL closed = handle == FakeProcess || handle == FakeThread ? TRUE : ::CloseHandle(handle);
  ::SetLastError(CloseLeavesError);
  return closed;
}

// Only counts the calls; the text still comes from Windows.
DWORD WINAPI SpyFormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                               DWORD size, va_list* arguments) {
  ++spy->formatCalls;
  return ::FormatMessageW(flags, source, messageId, languageId, buffer, size, arguments);
}

// Installs the spy for a scope.
class Spied {
 public:
  // The table is installed first, through calls_, and then spy is set. At the end spy is cleared
  // before calls_ is destroyed. The Spy must outlive this object, and only one Spied may exist at
  // a time, because the destructor sets null instead of an earlier value.
  explicit Spied(Spy& state) : calls_(Table()) { spy = &state; }
  ~Spied() { spy = nullptr; }
  Spied(const Spied&) = delete;
  Spied& operator=(const Spied&) = delete;

 private:
  static SystemCalls Table() {
    // Starting from the real table leaves every entry other than these three working as usual.
    SystemCalls calls = RealSystemCalls();
    calls.CreateProcessW = &SpyCreateProcessW;
    calls.CloseHandle = &SpyCloseHandle;
    calls.FormatMessageW = &SpyFormatMessageW;
    return calls;
  }
  ScopedSystemCalls calls_;
};

bool AllZero(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

// The parameter tells whether the request names a working directory.
class Parameters : public testing::TestWithParam<bool> {};

TEST_P(Parameters, AreExactlyTheFixedSet) {
  const bool withDirectory = GetParam();
  ProbeSite site;
  StartRequest request = site.Request();
  if (!withDirectory) request.workingDirectory.clear();
  request.AddArgument(L"a");
  request.AddArgument(L"b c");

  Spy state;
  {
    const Spied spied(state);
    ProcessRecord record = TorvaneTest::StartRetryingWineLoss(request, [&state] {
      state = Spy{};                        // what a lost try recorded
      ::SetLastError(ERROR_ACCESS_DENIED);  // must be reset to 0 just before the call
    });

    ASSERT_EQ(state.creates.size(), 1u);
    const CreateCall& call = state.creates[0];
    EXPECT_TRUE(call.applicationNameNull);
    EXPECT_EQ(call.commandLine, L"\"" + site.mainExecutable + L"\" a \"b c\"");
    ASSERT_NE(call.processAttributes, nullptr);
    EXPECT_EQ(call.threadAttributes, call.processAttributes);
    EXPECT_TRUE(AllZero(&call.attributes, sizeof call.attributes));
    EXPECT_EQ(call.inheritHandles, TRUE);
    EXPECT_EQ(call.flags, 0u);
    EXPECT_EQ(call.environment, nullptr);
    EXPECT_EQ(call.directoryNull, !withDirectory);
    EXPECT_EQ(call.directory, request.workingDirectory);
    EXPECT_EQ(call.lastErrorOnEntry, 0u);

    STARTUPINFOW expected{};
    expected.cb = 104;
    EXPECT_EQ(std::memcmp(&call.startup, &expected, sizeof expected), 0);

    // The thread's handle is closed before Start returns; the process's is the record's.
    EXPECT_EQ(state.closed, std::vector<HANDLE>{call.result.hThread});
    EXPECT_EQ(record.Handle(), call.result.hProcess);
    EXPECT_EQ(record.Id(), call.result.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(record.Handle(), 30000), WAIT_OBJECT_0);
  }
  ASSERT_EQ(state.closed.size(), 2u);
  EXPECT_EQ(state.closed[1], state.creates[0].result.hProcess);
}

INSTANTIATE_TEST_SUITE_P(WorkingDirectory, Parameters, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Given" : "EmptyPassedAsNull");
                         });

struct InconsistentCase {
  const char* name;
  DWORD errorCode;
  void (*spoil)(StartRequest& request);
};

void PrintTo(const InconsistentCase& row, std::ostream* out) { *out << row.name; }

class Inconsistent : public testing::TestWithParam<InconsistentCase> {};

TEST_P(Inconsistent, IsRefusedBeforeCreation) {
  const InconsistentCase& row = GetParam();
  ProbeSite site;
  StartRequest request = site.Request();
  request.AddArgument(L"a");
  row.spoil(request);

  Spy state;
  const Spied spied(state);
  try {
    static_cast<void>(Start(request));
    FAIL() << "Start succeeded";
  } catch (const StartFailure& failure) {
    EXPECT_EQ(failure.ErrorCode(), row.errorCode);
    EXPECT_EQ(failure.Message(), FailureDetail(request, TrimmedSystemText(row.errorCode)));
  }
  EXPECT_TRUE(state.creates.empty());
}

// The argument with the NUL is built with an explicit length of 3; without it the constructor
// would stop after x and the row would test a valid argument. The lambdas capture nothing, which
// is what lets them convert to the plain function pointer in the row.
INSTANTIATE_TEST_SUITE_P(
    Requests, Inconsistent,
    testing::Values(
        InconsistentCase{"EmptyFileName", ERROR_INVALID_PARAMETER,
                         [](StartRequest& r) { r.fileName.clear(); }},
        // A NUL would end the text at CreateProcessW: the process would start with less than it was given.
        InconsistentCase{"NulInFileName", ERROR_INVALID_PARAMETER,
                         [](StartRequest& r) { r.fileName += L'\0'; }},
        InconsistentCase{"NulInWorkingDirectory", ERROR_INVALID_PARAMETER,
                         [](StartRequest& r) { r.workingDirectory.insert(2, 1, L'\0'); }},
        InconsistentCase{"NulInArgument", ERROR_INVALID_PARAMETER,
                         [](StartRequest& r) { r.AddArgument(std::wstring(L"x\0y", 3)); }},
        InconsistentCase{"ShellRequested", ERROR_NOT_SUPPORTED, [](StartRequest& r) { r.useShell = true; }}),
    [](const testing::TestParamInfo<InconsistentCase>& info) { return std::string(info.param.name); });

// The closed handles are expected in ascending order, because the test sorts what it recorded.
struct RefusalCase {
  const char* name;
  Refusal refusal;
  std::optional<std::wstring> reason;  // nullopt: the system's text for the code, trimmed
  std::size_t formatCalls;
  std::vector<HANDLE> closed;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class Refused : public testing::TestWithParam<RefusalCase> {};

// The spy answers in place of Windows, so no process is made from these paths. The message must
// carry the code's reason, and handles left behind by the failed call must be closed.
TEST_P(Refused, RaisesTheFailureAndClosesWhatWasFilledIn) {
  const RefusalCase& row = GetParam();
  StartRequest request;
  request.fileName = LR"(C:\Tools\data\bin\Torvane.exe)";
  request.workingDirectory = LR"(C:\Tools\)";

  Spy state;
  state.refusal = row.refusal;
  {
    const Spied spied(state);
    try {
      static_cast<void>(Start(request));
      FAIL() << "Start succeeded";
    } catch (const StartFailure& failure) {
      EXPECT_EQ(failure.ErrorCode(), row.refusal.error);
      const std::wstring reason = row.reason ? *row.reason : TrimmedSystemText(row.refusal.error);
      EXPECT_EQ(failure.Message(),
                LR"(ErrorStartingProcess, C:\Tools\data\bin\Torvane.exe, C:\Tools\, )" + reason);
    }
  }
  // Zero calls for the machine type mismatch shows that its fixed reason is used without asking
  // the system for a text.
  EXPECT_EQ(state.formatCalls, row.formatCalls);
  std::vector<HANDLE> closed = state.closed;
  // Sorted because the order in which the two handles are closed is not part of the rule.
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, row.closed);
}

INSTANTIATE_TEST_SUITE_P(
    ByWindows, Refused,
    testing::Values(
        RefusalCase{"MachineTypeMismatch", {ERROR_EXE_MACHINE_TYPE_MISMATCH}, L"InvalidApplication", 0, {}},
        RefusalCase{"AccessDenied", {ERROR_ACCESS_DENIED}, std::nullopt, 1, {}},
        RefusalCase{"HandlesLeftFilledIn",
                    {ERROR_ACCESS_DENIED, FakeProcess, FakeThread},
                    std::nullopt,
                    1,
                    {FakeProcess, FakeThread}},
        RefusalCase{"InvalidHandleValues",
                    {ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE},
                    std::nullopt,
                    1,
                    {}},
        RefusalCase{"NoErrorSet", {0}, std::nullopt, 1, {}}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Nothing measures the command line before the call: a line that Windows will refuse is built
// whole, handed over, and the refusal comes back as the start failure.
TEST(Refused, OverlongCommandLineIsLeftToWindows) {
  ProbeSite site;
  StartRequest request = site.Request();
  const std::wstring argument(CommandLineLimit, L'x');
  request.AddArgument(argument);

  Spy state;
  state.refuseOverlongLines = true;
  {
    const Spied spied(state);
    try {
      static_cast<void>(Start(request));
      FAIL() << "Start succeeded";
    } catch (const StartFailure& failure) {
      EXPECT_EQ(failure.ErrorCode(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
      EXPECT_EQ(failure.Message(), FailureDetail(request, TrimmedSystemText(ERROR_FILENAME_EXCED_RANGE)));
    }
  }
  ASSERT_EQ(state.creates.size(), 1u);
  EXPECT_EQ(state.creates[0].commandLine, L"\"" + site.mainExecutable + L"\" " + argument);
  EXPECT_TRUE(state.closed.empty());
}

}  // namespace
}  // namespace TorvaneLauncher
