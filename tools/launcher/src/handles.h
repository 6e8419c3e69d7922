#pragma once
// One owner type per kind of handle, each closing through the seam.

#include <memory>

#include "system.h"

namespace TorvaneLauncher {

// Process and thread handles: invalid when NULL.
struct HandleCloser {
  using pointer = HANDLE;
  void operator()(HANDLE handle) const noexcept { System().CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Find handles: invalid when INVALID_HANDLE_VALUE; the owner is only ever given a valid one.
struct FindCloser {
  using pointer = HANDLE;
  void operator()(HANDLE handle) const noexcept { System().FindClose(handle); }
};
using UniqueFindHandle = std::unique_ptr<void, FindCloser>;

// Buffers that the system allocated with LocalAlloc (FormatMessageW's allocate-buffer mode).
struct LocalFreer {
  using pointer = HLOCAL;
  void operator()(HLOCAL memory) const noexcept { System().LocalFree(memory); }
};
using UniqueLocal = std::unique_ptr<void, LocalFreer>;

}  // namespace TorvaneLauncher
