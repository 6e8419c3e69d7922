#include "locate.h"

#include <windows.h>

#include <bit>
#include <limits>

#include "failure.h"
#include "handles.h"
#include "system.h"

namespace TorvaneLauncher {
namespace {

DWORD BufferLength(const std::wstring& buffer) noexcept { return static_cast<DWORD>(buffer.size()); }

// Puts SEM_FAILCRITICALERRORS in force for this thread, so that a drive without medium answers
// with an error code instead of a system message box, and the previous mode back on every way out.
class CriticalErrorsFailScope {
 public:
  CriticalErrorsFailScope() noexcept {
    System().SetLastError(0);
    set_ = System().SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_) != FALSE;
  }
  ~CriticalErrorsFailScope() {
    // A mode that could not be set is left alone: `previous_` would be no mode at all.
    if (set_) {
      System().SetLastError(0);
      System().SetThreadErrorMode(previous_, nullptr);
    }
  }
  CriticalErrorsFailScope(const CriticalErrorsFailScope&) = delete;
  CriticalErrorsFailScope& operator=(const CriticalErrorsFailScope&) = delete;

 private:
  DWORD previous_ = 0;
  bool set_ = false;
};

}  // namespace

std::wstring GetProcessPath() {
  std::size_t size = MAX_PATH;
  for (;;) {
    std::wstring buffer(size, L'\0');
    System().SetLastError(0);
    // Returns the buffer's size when it truncated, the length without the NUL when it fitted.
    const DWORD length = System().GetModuleFileNameW(nullptr, buffer.data(), BufferLength(buffer));
    const DWORD error = System().GetLastError();
    if (length >= size) {
      // 260 grows to 1,024, then each size doubles.
      size = std::bit_ceil(size * 2);
      if (size > std::numeric_limits<DWORD>::max()) {
        throw Failure(ERROR_INSUFFICIENT_BUFFER, L"The launcher's own path does not fit any buffer.");
      }
      continue;
    }
    if (length == 0) {
      throw Failure(error, L"The launcher's own path could not be obtained.");
    }
    buffer.resize(length);
    return buffer;
  }
}

std::wstring ComputeLauncherFolder() { return LauncherFolderFromModulePath(GetProcessPath()); }

const std::wstring& LauncherFolderCache::Get() {
  if (!folder_) {
    folder_ = ComputeLauncherFolder();
  }
  return *folder_;
}

const std::wstring& LauncherFolder() {
  // Never destroyed: nothing of the launcher is to run after Main returns, not even a destructor
  // registered for the end of the process.
  static LauncherFolderCache& cache = *new LauncherFolderCache;
  return cache.Get();
}

std::wstring GetFullPath(const std::wstring& path) {
  if (IsExtendedForm(path)) {
    return path;
  }
  // GetFullPathNameW would read only up to an embedded NUL and so judge another path; a path of
  // blanks only has no name at all.
  if (path.find(L'\0') != std::wstring::npos || path.find_first_not_of(L' ') == std::wstring::npos) {
    throw Failure(ERROR_INVALID_NAME, L"The path has no valid name: " + path);
  }
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    System().SetLastError(0);
    // Returns the size it needs, the NUL included, when the buffer is too short; 0 on failure.
    const DWORD length =
        System().GetFullPathNameW(path.c_str(), BufferLength(buffer), buffer.data(), nullptr);
    const DWORD error = System().GetLastError();
    if (length == 0) {
      throw Failure(error, L"GetFullPathNameW failed for " + path);
    }
    if (length > buffer.size()) {
      buffer.assign(length, L'\0');
      continue;
    }
    buffer.resize(length);
    break;
  }
  if (buffer.find(L'~') != std::wstring::npos) {
    return TryExpandShortFileName(buffer);
  }
  return buffer;
}

std::wstring TryExpandShortFileName(const std::wstring& fullPath) {
  const LongFormQuery query = MakeLongFormQuery(fullPath);
  if (query.text.empty()) {
    return fullPath;
  }
  std::size_t cut = query.text.size() - 1;
  bool wasCut = false;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const std::wstring request = wasCut ? query.text.substr(0, cut) : query.text;
    System().SetLastError(0);
    // Returns the size it needs, the NUL included, when the buffer is too short; 0 on failure.
    const DWORD length = System().GetLongPathNameW(request.c_str(), buffer.data(), BufferLength(buffer));
    const DWORD error = System().GetLastError();
    if (length == 0) {
      // Not found: the last components may not exist yet, so ask again for the part before them.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        return fullPath;
      }
      const std::optional<std::size_t> next = NextCut(query.text, cut, query.rootEnd);
      if (!next) {
        return fullPath;
      }
      cut = *next;
      wasCut = true;
      continue;
    }
    if (length > buffer.size()) {
      buffer.assign(length, L'\0');
      continue;
    }
    buffer.resize(length);
    if (wasCut) {
      buffer.append(query.text, cut);
    }
    return RestoreLongForm(query, std::move(buffer));
  }
}

bool FileExists(const std::wstring& fullPath) {
  const CriticalErrorsFailScope errorMode;
  const std::wstring queryPath = EnsureExtendedPrefixIfNeeded(fullPath);

  // The attribute word of an entry that a call found; a failed call yields none, whatever the
  // thread's last error says (a failure with error 0 is still no file).
  std::optional<DWORD> attributes;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  System().SetLastError(0);
  if (System().GetFileAttributesExW(queryPath.c_str(), GetFileExInfoStandard, &data) != FALSE) {
    attributes = data.dwFileAttributes;
  } else {
    const DWORD error = System().GetLastError();
    if (IsPathUnreachableError(error)) {
      return false;
    }
    // Access denied or a sharing violation on the file itself: its folder's listing may still
    // show the entry.
    WIN32_FIND_DATAW found{};
    System().SetLastError(0);
    HANDLE find = System().FindFirstFileExW(queryPath.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                            nullptr, 0);
    if (find == INVALID_HANDLE_VALUE || find == nullptr) {
      return false;
    }
    const UniqueFindHandle owner(find);
    attributes = found.dwFileAttributes;
  }
  return *attributes != INVALID_FILE_ATTRIBUTES && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFilePresent(const std::wstring& path) {
  if (path.empty()) {
    return false;
  }
  std::wstring fullPath;
  try {
    fullPath = GetFullPath(path);
  } catch (const Failure&) {
    // ERROR_OPERATION_ABORTED included: nothing in the launcher cancels anything, so it is one more
    // file-system error, and the not-found dialog tells the user more than an abrupt end would.
    // Running out of memory is no Failure and is passed on: a "not found" would be a wrong answer.
    return false;
  }
  if (!fullPath.empty() && IsSeparator(fullPath.back())) {
    return false;
  }
  return FileExists(fullPath);
}

}  // namespace TorvaneLauncher
