#pragma once
// Locating the main executable: the launcher folder from the launcher's own module path, and the
// existence check of data\bin\Torvane.exe below it. Windows is reached through System() alone.

#include <optional>
#include <string>

#include "path_rules.h"

namespace TorvaneLauncher {

// The path of the launcher's own executable, as GetModuleFileNameW gives it for the module NULL,
// however long. Raises a Failure with the error code when Windows yields none.
std::wstring GetProcessPath();

// The launcher folder, computed afresh from GetProcessPath.
std::wstring ComputeLauncherFolder();

// Computes the launcher folder at the first Get and keeps it; a Get that fails keeps nothing, so
// the next one asks Windows again.
class LauncherFolderCache {
 public:
  const std::wstring& Get();

 private:
  std::optional<std::wstring> folder_;
};

// The process's launcher folder, ending with one '\'; Windows is asked once, at the first call.
const std::wstring& LauncherFolder();

// The full path of `path` (the extended form is its own), replaced by its long form when it holds
// a tilde. Raises a Failure when GetFullPathNameW fails, or for a path of blanks only or one that
// holds U+0000.
std::wstring GetFullPath(const std::wstring& path);

// The long form of `fullPath`, or `fullPath` itself when none is found.
std::wstring TryExpandShortFileName(const std::wstring& fullPath);

// True when a file, not a folder, is at `fullPath`; every error is answered with false.
bool FileExists(const std::wstring& fullPath);

// The existence check for the main executable path: true when a file is there. Only running out
// of memory is passed on; every other failure is answered with false.
bool IsFilePresent(const std::wstring& path);

}  // namespace TorvaneLauncher
