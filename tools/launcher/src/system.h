#pragma once
// The seam: every Windows call of the launcher goes through this one table, which holds the real
// functions. A test puts fakes in it to produce what Wine cannot (a sharing violation, a drive
// without medium, error 122 from FormatMessageW); the shipped launcher never changes it.

#include <windows.h>

namespace TorvaneLauncher {

using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

struct SystemCalls {
  decltype(&::SetLastError) SetLastError;
  decltype(&::GetLastError) GetLastError;
  decltype(&::GetModuleFileNameW) GetModuleFileNameW;
  decltype(&::GetFullPathNameW) GetFullPathNameW;
  decltype(&::GetLongPathNameW) GetLongPathNameW;
  decltype(&::GetFileAttributesExW) GetFileAttributesExW;
  decltype(&::FindFirstFileExW) FindFirstFileExW;
  decltype(&::FindClose) FindClose;
  decltype(&::SetThreadErrorMode) SetThreadErrorMode;
  decltype(&::CreateProcessW) CreateProcessW;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::FormatMessageW) FormatMessageW;
  decltype(&::LocalFree) LocalFree;
  // Yields user32's MessageBoxW, loaded on first use; nullptr when it cannot be had.
  MessageBoxFunction (*BindMessageBoxW)();
};

// The functions of Windows itself.
const SystemCalls& RealSystemCalls() noexcept;

// The table in use.
SystemCalls& System() noexcept;

// For tests: puts a table in use for the lifetime of the object, then the previous one again.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(const SystemCalls& calls) noexcept;
  ~ScopedSystemCalls();
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  SystemCalls previous_;
};

}  // namespace TorvaneLauncher
