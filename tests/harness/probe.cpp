// The probe: stands in for the main executable (data\bin\Torvane.exe) and records what it
// received, so that a test can compare it with what the launcher was given.
//
// Environment:
//   TORVANE_PROBE_RECORD  file to write the record to (written whole, then renamed into place)
//   TORVANE_PROBE_ECHO    name of a variable whose value the record carries (environment test)
//   TORVANE_PROBE_HANDLE  decimal value of an inherited handle to write "inherited" to
//   TORVANE_PROBE_EVENT   name of an event to signal as soon as the probe runs
//   TORVANE_PROBE_SLEEP   milliseconds to stay alive after the record is written

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

extern "C" int _dowildcard;
extern "C" int _dowildcard = 0;

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

void Put(std::vector<char>& out, const std::wstring& text) {
  auto count = static_cast<std::uint32_t>(text.size());
  out.insert(out.end(), reinterpret_cast<const char*>(&count),
             reinterpret_cast<const char*>(&count) + sizeof count);
  out.insert(out.end(), reinterpret_cast<const char*>(text.data()),
             reinterpret_cast<const char*>(text.data() + text.size()));
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  std::wstring event = Variable(L"TORVANE_PROBE_EVENT");
  if (!event.empty()) {
    if (HANDLE h = OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str())) {
      SetEvent(h);
      CloseHandle(h);
    }
  }

  std::wstring handleWrite;
  std::wstring handleText = Variable(L"TORVANE_PROBE_HANDLE");
  if (!handleText.empty()) {
    auto handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(handleText.c_str(), nullptr, 10)));
    DWORD written = 0;
    handleWrite = WriteFile(handle, "inherited", 9, &written, nullptr) && written == 9 ? L"ok" : L"failed";
  }

  std::wstring recordPath = Variable(L"TORVANE_PROBE_RECORD");
  if (!recordPath.empty()) {
    wchar_t cwd[32768];
    DWORD cwdLength = GetCurrentDirectoryW(32768, cwd);
    std::wstring echo = Variable(L"TORVANE_PROBE_ECHO");

    std::vector<char> out;
    Put(out, GetCommandLineW());
    Put(out, std::wstring(cwd, cwdLength));
    Put(out, echo.empty() ? std::wstring() : Variable(echo.c_str()));
    Put(out, handleWrite);
    for (int i = 0; i < argc; ++i) Put(out, argv[i]);

    std::wstring partial = recordPath + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 90;
    DWORD written = 0;
    BOOL ok = WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial.c_str(), recordPath.c_str(), MOVEFILE_REPLACE_EXISTING)) return 91;
  }

  std::wstring sleep = Variable(L"TORVANE_PROBE_SLEEP");
  if (!sleep.empty()) Sleep(static_cast<DWORD>(std::wcstoul(sleep.c_str(), nullptr, 10)));
  return 0;
}
