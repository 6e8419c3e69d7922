// The launcher folder from the module path. Windows reports only the test program's own path, so
// the module paths of other forms and lengths come from a fake GetModuleFileNameW that keeps the
// real truncation rule and leaves a misleading last error on success.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure.h"
#include "locate.h"
#include "system.h"

namespace TorvaneLauncher {
namespace {

struct FakeModule {
  std::wstring path;
  DWORD failWith = 0;              // with `fail`: the error the call sets (0: none)
  bool fail = false;               // the call returns 0
  std::size_t failFromCall = 0;    // only calls from this one on fail (0: every call)
  std::vector<DWORD> bufferSizes;  // one entry per call
};

// The Windows signature leaves no room for an object, so the fake finds its data here. The fixture
// sets it, or the last test does so by hand, and it must be set before the fake is called.
FakeModule* fake = nullptr;

DWORD WINAPI FakeGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  fake->bufferSizes.push_back(size);
  if (module != nullptr) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // The current call is already in the list, so call number n, counted from 0, sees a size of n +
  // 1. With failFromCall 1 the first call compares 1 > 1 and succeeds, the second compares 2 > 1
  // and fails.
  if (fake->fail && fake->bufferSizes.size() > fake->failFromCall) {
    if (fake->failWith != 0) {
      ::SetLastError(fake->failWith);
    }
    return 0;
  }
  const std::size_t length = fake->path.size();
  // Equality counts as too long because the NUL needs a place: 259 characters fit a buffer of 260,
  // while 260 characters are cut to 259 and reported as 260.
  if (length >= size) {
    // Windows copies what fits, NUL-terminates it and returns the buffer's size.
    fake->path.copy(buffer, size - 1);
    buffer[size - 1] = L'\0';
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  fake->path.copy(buffer, length);
  buffer[length] = L'\0';
  ::SetLastError(ERROR_ALREADY_EXISTS);  // success says nothing about the last error
  return static_cast<DWORD>(length);
}

class ModuleFake : public ::testing::Test {
 protected:
  // module_ is declared before calls_, so the data exist before the fake table is installed and
  // are destroyed after it.
  ModuleFake() : calls_(WithFake()) { fake = &module_; }
  ~ModuleFake() override { fake = nullptr; }

  static SystemCalls WithFake() {
    SystemCalls calls = RealSystemCalls();
    calls.GetModuleFileNameW = &FakeGetModuleFileNameW;
    return calls;
  }

  FakeModule module_;

 private:
  ScopedSystemCalls calls_;
};

struct ModulePathCase {
  const char* name;
  std::wstring modulePath;
  std::wstring folder;
  std::wstring mainExecutable;
};

// ModuleFake already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ModulePaths : public ModuleFake, public ::testing::WithParamInterface<ModulePathCase> {};

TEST_P(ModulePaths, GiveTheLauncherFolderAndTheMainExecutablePath) {
  const ModulePathCase& row = GetParam();
  module_.path = row.modulePath;

  const std::wstring folder = ComputeLauncherFolder();

  EXPECT_EQ(folder, row.folder);
  EXPECT_EQ(Combine(folder, L"data", L"bin", L"Torvane.exe"), row.mainExecutable);
  // One element, not MAX_PATH of them: the braces choose the initializer list. Every path in the
  // table is short enough for the first buffer, so a single call must do.
  EXPECT_EQ(module_.bufferSizes, std::vector<DWORD>{MAX_PATH});
}

// The folder keeps its root form, letter case, short names and blanks and ends in one backslash,
// while forward slashes become backslashes and doubled separators shrink to one. The separators
// that open a share or device path are the exception and stay double. The last row shows that the
// program's own file name does not matter.
INSTANTIATE_TEST_SUITE_P(
    Forms, ModulePaths,
    ::testing::Values(
        ModulePathCase{"Drive", LR"(C:\Tools\Torvane.exe)", LR"(C:\Tools\)",
                       LR"(C:\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"DriveRoot", LR"(E:\Torvane.exe)", LR"(E:\)", LR"(E:\data\bin\Torvane.exe)"},
        ModulePathCase{"Unc", LR"(\\server\share\Tools\Torvane.exe)", LR"(\\server\share\Tools\)",
                       LR"(\\server\share\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"ShareRoot", LR"(\\server\share\Torvane.exe)", LR"(\\server\share\)",
                       LR"(\\server\share\data\bin\Torvane.exe)"},
        ModulePathCase{"ExtendedDrive", LR"(\\?\C:\Tools\Torvane.exe)", LR"(\\?\C:\Tools\)",
                       LR"(\\?\C:\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"ExtendedDriveRoot", LR"(\\?\C:\Torvane.exe)", LR"(\\?\C:\)",
                       LR"(\\?\C:\data\bin\Torvane.exe)"},
        ModulePathCase{"ExtendedUnc", LR"(\\?\UNC\server\share\Tools\Torvane.exe)",
                       LR"(\\?\UNC\server\share\Tools\)",
                       LR"(\\?\UNC\server\share\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"ExtendedShareRoot", LR"(\\?\UNC\server\share\Torvane.exe)",
                       LR"(\\?\UNC\server\share\)", LR"(\\?\UNC\server\share\data\bin\Torvane.exe)"},
        ModulePathCase{"DevicePath", LR"(\\.\C:\Tools\Torvane.exe)", LR"(\\.\C:\Tools\)",
                       LR"(\\.\C:\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"MixedAndDoubledSeparators", LR"(C:/Tools//Torvane.exe)", LR"(C:\Tools\)",
                       LR"(C:\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"DoubledSeparatorAfterTheDriveRoot", LR"(C:\\Torvane.exe)", LR"(C:\)",
                       LR"(C:\data\bin\Torvane.exe)"},
        ModulePathCase{"SlashesInAShare", LR"(//server/share//Tools\/Torvane.exe)",
                       LR"(\\server\share\Tools\)", LR"(\\server\share\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"DoubledSeparatorsInAnExtendedShare", LR"(\\?\UNC\server\share\\Tools\\\Torvane.exe)",
                       LR"(\\?\UNC\server\share\Tools\)",
                       LR"(\\?\UNC\server\share\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"LetterCaseKept", LR"(c:\TOOLS\MiXeD\Torvane.exe)", LR"(c:\TOOLS\MiXeD\)",
                       LR"(c:\TOOLS\MiXeD\data\bin\Torvane.exe)"},
        ModulePathCase{"ShortNameKept", LR"(C:\PROGRA~1\Tools\Torvane.exe)", LR"(C:\PROGRA~1\Tools\)",
                       LR"(C:\PROGRA~1\Tools\data\bin\Torvane.exe)"},
        ModulePathCase{"SpacesKept", LR"(C:\Program Files\Torvane Beta \Torvane.exe)",
                       LR"(C:\Program Files\Torvane Beta \)",
                       LR"(C:\Program Files\Torvane Beta \data\bin\Torvane.exe)"},
        ModulePathCase{"NonAsciiKept", L"D:\\\u30c4\u30fc\u30eb\\Caf\u00e9 \U0001F600\\Torvane.exe",
                       L"D:\\\u30c4\u30fc\u30eb\\Caf\u00e9 \U0001F600\\",
                       L"D:\\\u30c4\u30fc\u30eb\\Caf\u00e9 \U0001F600\\data\\bin\\Torvane.exe"},
        ModulePathCase{"OtherFileName", LR"(C:\Tools\launcher.exe)", LR"(C:\Tools\)",
                       LR"(C:\Tools\data\bin\Torvane.exe)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BufferEdgeCase {
  const char* name;
  std::size_t length;  // of the module path
  std::vector<DWORD> bufferSizes;
};

class BufferEdges : public ModuleFake, public ::testing::WithParamInterface<BufferEdgeCase> {};

// C:\ and folders of 'f' (100 characters apart), then \Torvane.exe: `length` characters in all.
std::wstring ModulePathOfLength(std::size_t length) {
  const std::wstring tail = L"\\Torvane.exe";
  std::wstring path = L"C:\\";
  const std::size_t folders = length - path.size() - tail.size();
  for (std::size_t i = 0; i < folders; ++i) {
    // No separator goes in the last place: the tail begins with one, and the computed folder, in
    // which doubled separators shrink, would no longer equal the plain substring that the test
    // expects.
    path += (i % 100 == 99 && i + 1 < folders) ? L'\\' : L'f';
  }
  return path + tail;
}

TEST_P(BufferEdges, ReadTheWholeModulePathWithTheExpectedCalls) {
  const BufferEdgeCase& row = GetParam();
  module_.path = ModulePathOfLength(row.length);
  ASSERT_EQ(module_.path.size(), row.length);

  EXPECT_EQ(GetProcessPath(), module_.path);
  EXPECT_EQ(module_.bufferSizes, row.bufferSizes);

  module_.bufferSizes.clear();
  const std::wstring folder = ComputeLauncherFolder();
  const std::wstring expectedFolder =
      module_.path.substr(0, row.length - std::wstring(L"Torvane.exe").size());
  EXPECT_EQ(folder, expectedFolder);
  EXPECT_EQ(Combine(folder, L"data", L"bin", L"Torvane.exe"), expectedFolder + LR"(data\bin\Torvane.exe)");
}

// A path needs a buffer larger than its length, so 259 is read with 260, but 260 takes a second
// call with 1024, and 1024 a third with 2048. From there the size doubles up to 32768, which holds
// 32767 characters and the NUL.
INSTANTIATE_TEST_SUITE_P(Lengths, BufferEdges,
                         ::testing::Values(BufferEdgeCase{"Short", 20, {260}},
                                           BufferEdgeCase{"OneBelowTheFirstBuffer", 259, {260}},
                                           BufferEdgeCase{"FillsTheFirstBuffer", 260, {260, 1024}},
                                           BufferEdgeCase{"OneBelowTheSecondBuffer", 1023, {260, 1024}},
                                           BufferEdgeCase{"FillsTheSecondBuffer", 1024, {260, 1024, 2048}},
                                           BufferEdgeCase{"BeyondAThousand", 1100, {260, 1024, 2048}},
                                           BufferEdgeCase{"LongestWindowsPath",
                                                          32767,
                                                          {260, 1024, 2048, 4096, 8192, 16384, 32768}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModuleFailureCase {
  const char* name;
  std::size_t length;        // of the module path, for the calls that succeed
  std::size_t failFromCall;  // the first call that fails, counted from 0
  DWORD error;               // set by the failing call; 0: none
};

class ModulePathFailures : public ModuleFake, public ::testing::WithParamInterface<ModuleFailureCase> {};

TEST_P(ModulePathFailures, RaiseTheErrorCodeAndStoreNothing) {
  const ModuleFailureCase& row = GetParam();
  module_.path = ModulePathOfLength(row.length);
  module_.fail = true;
  module_.failFromCall = row.failFromCall;
  module_.failWith = row.error;
  // A stale error from earlier must not be taken for the call's own.
  ::SetLastError(ERROR_ACCESS_DENIED);

  LauncherFolderCache cache;
  try {
    cache.Get();
    FAIL() << "no failure raised";
  } catch (const Failure& failure) {
    // In the row with error 0 the thread was left with ERROR_ACCESS_DENIED before the request, so
    // expecting 0 proves that the stale code was not picked up.
    EXPECT_EQ(failure.ErrorCode(), row.error);
  }
  // A failed call is not repeated. With 300 characters and failFromCall 1, the call with 260 is
  // cut short, the one with 1024 fails, and the count is 2.
  EXPECT_EQ(module_.bufferSizes.size(), row.failFromCall + 1);

  // Nothing was kept: the next request asks Windows again and gets the folder.
  module_.fail = false;
  // Emptied so that an entry found at the end can only come from the second request.
  module_.bufferSizes.clear();
  EXPECT_EQ(cache.Get(), LauncherFolderFromModulePath(module_.path));
  EXPECT_FALSE(module_.bufferSizes.empty());
}

INSTANTIATE_TEST_SUITE_P(Errors, ModulePathFailures,
                         ::testing::Values(ModuleFailureCase{"WithAnError", 30, 0, ERROR_NOT_ENOUGH_MEMORY},
                                           ModuleFailureCase{"WithNoErrorSet", 30, 0, 0},
                                           ModuleFailureCase{"AfterTheBufferGrew", 300, 1,
                                                             ERROR_INVALID_HANDLE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleFake, CacheAsksWindowsOnceAndKeepsTheFolder) {
  module_.path = LR"(C:\First\Torvane.exe)";
  LauncherFolderCache cache;

  const std::wstring& first = cache.Get();
  module_.path = LR"(D:\Second\Torvane.exe)";
  const std::wstring& second = cache.Get();

  EXPECT_EQ(first, LR"(C:\First\)");
  // The same address, not just the same text: a later request must not replace the string that an
  // earlier reference points to.
  EXPECT_EQ(&second, &first);
  EXPECT_EQ(second, LR"(C:\First\)");
  EXPECT_EQ(module_.bufferSizes.size(), 1U);
}

// The process's own folder, through the real GetModuleFileNameW; kept after the first call.
TEST(LauncherFolder, IsTheFolderOfTheRunningProgramAndIsComputedOnce) {
  wchar_t own[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, own, 32768);
  ASSERT_GT(length, 0U);
  std::wstring expected(own, length);
  expected.resize(expected.find_last_of(L'\\') + 1);

  // Asked for while the real table is still in use, since the first request fixes the answer for
  // the whole process.
  const std::wstring& folder = LauncherFolder();
  EXPECT_EQ(folder, expected);

  FakeModule other;
  other.path = LR"(C:\Elsewhere\Torvane.exe)";
  fake = &other;
  SystemCalls calls = RealSystemCalls();
  calls.GetModuleFileNameW = &FakeGetModuleFileNameW;
  const ScopedSystemCalls installed(calls);
  EXPECT_EQ(&LauncherFolder(), &folder);
  EXPECT_EQ(LauncherFolder(), expected);
  EXPECT_TRUE(other.bufferSizes.empty());
  // The object named other ends with this test, so the pointer to it must not remain.
  fake = nullptr;
}

}  // namespace
}  // namespace TorvaneLauncher
