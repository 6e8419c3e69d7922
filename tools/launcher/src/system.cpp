#include "system.h"

namespace TorvaneLauncher {
namespace {

MessageBoxFunction BindUser32MessageBoxW() {
  // Loaded only when a dialog is due, so a successful launch never maps user32 (and with it
  // gdi32 and the window-station set-up). The system directory alone is searched: a user32.dll
  // lying in the extracted folder must never be picked up.
  static const MessageBoxFunction bound = [] {
    HMODULE user32 = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (user32 == nullptr) {
      return MessageBoxFunction{nullptr};
    }
    // FARPROC stands for any export; MessageBoxW's own signature is MessageBoxFunction.
    // NOLINTBEGIN(bugprone-casting-through-void)
    return reinterpret_cast<MessageBoxFunction>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "MessageBoxW")));
    // NOLINTEND(bugprone-casting-through-void)
  }();
  return bound;
}

SystemCalls MakeRealSystemCalls() noexcept {
  return SystemCalls{
      .SetLastError = &::SetLastError,
      .GetLastError = &::GetLastError,
      .GetModuleFileNameW = &::GetModuleFileNameW,
      .GetFullPathNameW = &::GetFullPathNameW,
      .GetLongPathNameW = &::GetLongPathNameW,
      .GetFileAttributesExW = &::GetFileAttributesExW,
      .FindFirstFileExW = &::FindFirstFileExW,
      .FindClose = &::FindClose,
      .SetThreadErrorMode = &::SetThreadErrorMode,
      .CreateProcessW = &::CreateProcessW,
      .CloseHandle = &::CloseHandle,
      .FormatMessageW = &::FormatMessageW,
      .LocalFree = &::LocalFree,
      .BindMessageBoxW = &BindUser32MessageBoxW,
  };
}

const SystemCalls realCalls = MakeRealSystemCalls();
SystemCalls currentCalls = realCalls;

}  // namespace

const SystemCalls& RealSystemCalls() noexcept { return realCalls; }

SystemCalls& System() noexcept { return currentCalls; }

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls) noexcept : previous_(currentCalls) {
  currentCalls = calls;
}

ScopedSystemCalls::~ScopedSystemCalls() { currentCalls = previous_; }

}  // namespace TorvaneLauncher
