#pragma once
// What the tests that run under Wine share: temporary folders, a launcher folder laid out as a
// user extracts it (the launcher, and the probe as data\bin\Torvane.exe), starting processes and
// reading back the probe's record.

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TorvaneTest {

// "<what> failed, error <the thread's last error>", to throw on the line after the failed call.
std::runtime_error CallFailed(const char* what);

// A Windows path from an environment variable that CMake set; a Unix path is mapped to Z:.
std::wstring PathFromEnvironment(const wchar_t* name);

std::wstring LauncherBinary();  // the built Torvane.exe
std::wstring ProbeBinary();     // the probe

// A new, empty folder below the Windows temporary folder, removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path, ending with a backslash.
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

void CreateFolders(const std::wstring& path);  // every missing folder along the path
void CopyFileOrThrow(const std::wstring& from, const std::wstring& to);
void WriteTextFile(const std::wstring& path, const std::string& content);
void EmptyFolder(const std::wstring& path);  // removes all it holds, leaves the folder
void RemoveTree(const std::wstring& path);

// The launcher folder of a test: `folder` (ending with a backslash) with the launcher copied in
// under `launcherName` and, unless `withMain` is false, the probe as data\bin\Torvane.exe.
struct LaunchSite {
  std::wstring folder;
  std::wstring launcher;        // full path of the launcher copy
  std::wstring mainExecutable;  // folder + data\bin\Torvane.exe
  std::wstring record;          // where the probe writes its record

  static LaunchSite Create(const std::wstring& folder, const std::wstring& launcherName = L"Torvane.exe",
                           bool withMain = true);
};

// Waits for the process's end and returns its exit code; std::nullopt on time-out (the process is
// killed).
std::optional<DWORD> WaitForExit(HANDLE process, DWORD milliseconds);

struct Process {
  HANDLE process = nullptr;
  DWORD id = 0;
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  std::optional<DWORD> Wait(DWORD milliseconds = 30000) { return WaitForExit(process, milliseconds); }
};

// Starts `commandLine` (with `application` as lpApplicationName when given) in `directory`, with
// the extra `environment` entries ("NAME=value") added to this process's own environment and
// `creationFlags` beside CREATE_UNICODE_ENVIRONMENT.
Process Start(const std::wstring& commandLine, const std::wstring& directory = L"",
              const std::vector<std::wstring>& environment = {}, const wchar_t* application = nullptr,
              bool inheritHandles = false, DWORD creationFlags = 0);

struct ProbeRecord {
  std::wstring commandLine;        // GetCommandLineW
  std::wstring workingDirectory;   // GetCurrentDirectoryW (no trailing backslash but at a root)
  std::wstring echoed;             // value of the variable named by TORVANE_PROBE_ECHO
  std::wstring handleWrite;        // "ok" when the inherited handle could be written
  std::vector<std::wstring> argv;  // the C run time's split, argv[0] included
};

// Waits until the probe has written `path` and reads it.
std::optional<ProbeRecord> WaitForRecord(const std::wstring& path, DWORD milliseconds = 20000);

// The quoted launcher path followed by `tail` (which starts with a space when it holds anything).
std::wstring CommandLineFor(const std::wstring& executable, const std::wstring& tail = L"");

// The system's text for `code` less its trailing units up to U+0020, fetched the plain way.
std::wstring TrimmedSystemText(DWORD code);

}  // namespace TorvaneTest
