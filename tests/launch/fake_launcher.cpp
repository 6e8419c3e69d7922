// A test-only launcher: the launcher's own library and entry with fakes in the system seam, chosen
// by TORVANE_TEST_FAKE, for the conditions that a real launcher under Wine never meets. It is never
// shipped; Torvane.exe has no such switch.
//
//   module-path-fails    GetModuleFileNameW fails: the launcher folder cannot be had
//   no-message-box       user32's MessageBoxW cannot be had when a dialog is due
//   remove-before-start  the main executable disappears between the existence check and the start
//   raise-failure        the start raises a failure of its own, not the start failure
//   raise-bad-alloc      memory runs out during the start
//   raise-other          the start raises something that is no exception class at all
//   user32-any-folder    user32 is loaded by the usual search, the launcher's own folder first

#include <windows.h>

#include <new>
#include <string>

#include "entry.h"
#include "failure.h"
#include "system.h"

extern "C" int _dowildcard;
extern "C" int _dowildcard = 0;

namespace {

using TorvaneLauncher::MessageBoxFunction;
using TorvaneLauncher::RealSystemCalls;

DWORD WINAPI FailingGetModuleFileNameW(HMODULE, LPWSTR, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

MessageBoxFunction NoMessageBox() { return nullptr; }

MessageBoxFunction MessageBoxFromAnyFolder() {
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  // NOLINTBEGIN(bugprone-casting-through-void)
  return user32 == nullptr ? nullptr
                           : reinterpret_cast<MessageBoxFunction>(
                                 reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
  // NOLINTEND(bugprone-casting-through-void)
}

BOOL WINAPI RemoveThenCreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                     LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags,
                                     LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                                     LPPROCESS_INFORMATION info) {
  // The command line begins with the main executable's path in double quotes.
  std::wstring line = commandLine;
  std::wstring path = line.substr(1, line.find(L'"', 1) - 1);
  DeleteFileW(path.c_str());
  return RealSystemCalls().CreateProcessW(application, commandLine, process, thread, inherit, flags,
                                          environment, directory, startup, info);
}

BOOL WINAPI RaiseFailure(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                         LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  throw TorvaneLauncher::Failure(ERROR_GEN_FAILURE, L"Raised by the test seam");
}

BOOL WINAPI RaiseBadAlloc(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                          LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  throw std::bad_alloc();
}

BOOL WINAPI RaiseOther(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                       LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  throw 42;  // NOLINT: the point is a throw of no exception type
}

std::wstring FakeName() {
  wchar_t value[64] = {};
  DWORD length = GetEnvironmentVariableW(L"TORVANE_TEST_FAKE", value, 64);
  return length < 64 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  TorvaneLauncher::SystemCalls calls = RealSystemCalls();
  const std::wstring fake = FakeName();
  if (fake == L"module-path-fails") {
    calls.GetModuleFileNameW = &FailingGetModuleFileNameW;
  } else if (fake == L"no-message-box") {
    calls.BindMessageBoxW = &NoMessageBox;
  } else if (fake == L"user32-any-folder") {
    calls.BindMessageBoxW = &MessageBoxFromAnyFolder;
  } else if (fake == L"remove-before-start") {
    calls.CreateProcessW = &RemoveThenCreateProcessW;
  } else if (fake == L"raise-failure") {
    calls.CreateProcessW = &RaiseFailure;
  } else if (fake == L"raise-bad-alloc") {
    calls.CreateProcessW = &RaiseBadAlloc;
  } else if (fake == L"raise-other") {
    calls.CreateProcessW = &RaiseOther;
  } else {
    return 97;  // an unknown name is a mistake in the test, not a launch
  }
  TorvaneLauncher::ScopedSystemCalls installed(calls);
  return TorvaneLauncher::RunEntry(argc, argv);
}
