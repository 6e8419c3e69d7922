/*
 * Records the file system calls made through the launcher's call table and answers them from a
 * script or from Windows. A spy installs a copy of the real table in which six entries lead to the
 * functions here. Each of them finds the living spy through one shared pointer and writes its log
 * line first, so that calls which then fail or throw are recorded too; only then does it look at
 * the script. The pointer has room for one spy, so spies must not overlap, and these functions
 * must not be called once the spy is gone.
 */
#include "file_system_spy.h"

#include <new>
#include <utility>

namespace TorvaneTest {
namespace {

// A global, because a plain function pointer in the call table carries no object. It does not own
// the spy.
FileSystemSpy* active = nullptr;

// Writes `text` the way GetFullPathNameW and GetLongPathNameW do: its length when it fits, else
// the size needed with the NUL.
DWORD WriteSized(const std::wstring& text, LPWSTR buffer, DWORD size) {
  // The NUL needs room too: C:\ab has 5 characters, so a size of 5 gives back 6 with the buffer
  // untouched, and a size of 6 writes it and gives back 5.
  if (text.size() + 1 > size) {
    return static_cast<DWORD>(text.size() + 1);
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = L'\0';
  return static_cast<DWORD>(text.size());
}

DWORD WINAPI SpyGetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  FileSystemSpy& spy = *active;
  spy.log.push_back(L"full " + std::wstring(path));
  spy.fullPathBufferSizes.push_back(size);
  if (spy.script.fullPathThrows) {
    throw std::bad_alloc();
  }
  if (spy.script.fullPathError) {
    if (*spy.script.fullPathError != 0) {
      ::SetLastError(*spy.script.fullPathError);
    }
    return 0;
  }
  if (spy.script.fullPathText) {
    return WriteSized(*spy.script.fullPathText, buffer, size);
  }
  return ::GetFullPathNameW(path, size, buffer, filePart);
}

DWORD WINAPI SpyGetLongPathNameW(LPCWSTR query, LPWSTR buffer, DWORD size) {
  FileSystemSpy& spy = *active;
  spy.log.push_back(L"long " + std::wstring(query));
  spy.longPathBufferSizes.push_back(size);
  if (!spy.script.scriptLongPaths) {
    return ::GetLongPathNameW(query, buffer, size);
  }
  const auto found = spy.script.longForms.find(query);
  if (found == spy.script.longForms.end()) {
    ::SetLastError(spy.script.longMissError);
    return 0;
  }
  return WriteSized(found->second, buffer, size);
}

BOOL WINAPI SpyGetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
  FileSystemSpy& spy = *active;
  spy.log.push_back(L"attributes " + std::wstring(path));
  if (!spy.script.scriptAttributes) {
    return ::GetFileAttributesExW(path, level, data);
  }
  if (spy.script.attributesThrows) {
    throw std::bad_alloc();
  }
  if (level != GetFileExInfoStandard) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (spy.script.attributes) {
    // Only this field is filled; the sizes and times keep what the caller had in them.
    static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data)->dwFileAttributes = *spy.script.attributes;
    ::SetLastError(ERROR_ALREADY_EXISTS);  // success leaves the last error as it likes
    return TRUE;
  }
  if (spy.script.attributesError != 0) {
    ::SetLastError(spy.script.attributesError);
  }
  return FALSE;
}

HANDLE WINAPI SpyFindFirstFileExW(LPCWSTR path, FINDEX_INFO_LEVELS level, LPVOID data,
                                  FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
  FileSystemSpy& spy = *active;
  spy.log.push_back(L"find " + std::wstring(path));
  if (!spy.script.scriptFind) {
    return ::FindFirstFileExW(path, level, data, search, filter, flags);
  }
  // The scripted lookup accepts one exact form of the call, so a change of level, filter or flags
  // shows up as a failure.
  if (level != FindExInfoBasic || search != FindExSearchNameMatch || filter != nullptr || flags != 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (spy.script.findHandle == INVALID_HANDLE_VALUE || spy.script.findHandle == nullptr) {
    if (spy.script.findError != 0) {
      ::SetLastError(spy.script.findError);
    }
    return spy.script.findHandle;
  }
  static_cast<WIN32_FIND_DATAW*>(data)->dwFileAttributes = spy.script.findAttributes;
  return spy.script.findHandle;
}

BOOL WINAPI SpyFindClose(HANDLE find) {
  FileSystemSpy& spy = *active;
  // Logged as a signed number: FakeFindHandle, 0x4d2, gives "close 1234", and INVALID_HANDLE_VALUE
  // would give "close -1".
  spy.log.push_back(L"close " + std::to_wstring(reinterpret_cast<INT_PTR>(find)));
  if (!spy.script.scriptFind) {
    return ::FindClose(find);
  }
  return find == spy.script.findHandle ? TRUE : FALSE;
}

BOOL WINAPI SpySetThreadErrorMode(DWORD mode, LPDWORD previous) {
  FileSystemSpy& spy = *active;
  spy.log.push_back(L"mode " + std::to_wstring(mode));
  if (!spy.script.scriptMode) {
    return ::SetThreadErrorMode(mode, previous);
  }
  if (spy.script.modeFails) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (previous != nullptr) {
    *previous = spy.threadMode;
  }
  // Only the spy's copy changes; the real thread's mode stays as it was.
  spy.threadMode = mode;
  // A stale code that a later call must not be charged with.
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  return TRUE;
}

TorvaneLauncher::SystemCalls SpyCalls() {
  TorvaneLauncher::SystemCalls calls = TorvaneLauncher::RealSystemCalls();
  calls.GetFullPathNameW = &SpyGetFullPathNameW;
  calls.GetLongPathNameW = &SpyGetLongPathNameW;
  calls.GetFileAttributesExW = &SpyGetFileAttributesExW;
  calls.FindFirstFileExW = &SpyFindFirstFileExW;
  calls.FindClose = &SpyFindClose;
  calls.SetThreadErrorMode = &SpySetThreadErrorMode;
  return calls;
}

}  // namespace

// calls_ is the last member, so the script and the log exist before the table is swapped.
FileSystemSpy::FileSystemSpy(FileSystemScript script) : script(std::move(script)), calls_(SpyCalls()) {
  active = this;
}

FileSystemSpy::~FileSystemSpy() { active = nullptr; }

std::vector<std::wstring> FileSystemSpy::Lines(const std::wstring& kind) const {
  std::vector<std::wstring> lines;
  // The blank belongs to the search so that a kind matches as a whole word.
  const std::wstring head = kind + L" ";
  for (const std::wstring& line : log) {
    if (line.starts_with(head)) {
      lines.push_back(line.substr(head.size()));
    }
  }
  return lines;
}

}  // namespace TorvaneTest
