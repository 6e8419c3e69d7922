#pragma once
// The calls of the existence check through the seam: each one is written to a log in order, and
// each can be scripted where Wine cannot produce the condition (a sharing violation, a drive
// without medium, a failing directory lookup). What is not scripted goes to Windows itself.

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system.h"

namespace TorvaneTest {

inline const HANDLE FakeFindHandle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4d2));
inline constexpr DWORD PreviousThreadMode = SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;

struct FileSystemScript {
  // GetFullPathNameW: Windows unless one of these is set.
  std::optional<DWORD> fullPathError;        // fails with this code (0: sets none)
  std::optional<std::wstring> fullPathText;  // gives this text, with the size rule
  bool fullPathThrows = false;               // runs out of memory

  // GetLongPathNameW: Windows unless scripted. A query not in `longForms` fails with `longMissError`.
  bool scriptLongPaths = false;
  std::map<std::wstring, std::wstring> longForms;
  DWORD longMissError = ERROR_FILE_NOT_FOUND;

  // GetFileAttributesExW: Windows unless scripted; succeeds with `attributes` or fails with
  // `attributesError` (0: sets none).
  bool scriptAttributes = false;
  std::optional<DWORD> attributes;
  DWORD attributesError = ERROR_FILE_NOT_FOUND;
  bool attributesThrows = false;

  // FindFirstFileExW and FindClose: Windows unless scripted.
  bool scriptFind = false;
  HANDLE findHandle = INVALID_HANDLE_VALUE;
  DWORD findAttributes = 0;
  DWORD findError = ERROR_ACCESS_DENIED;

  // SetThreadErrorMode: Windows unless scripted; the thread's mode starts as PreviousThreadMode.
  bool scriptMode = false;
  bool modeFails = false;
};

// Installs the spy for its lifetime. Log lines: "full <path>", "long <query>", "mode <new mode>",
// "attributes <path>", "find <path>", "close <handle>".
class FileSystemSpy {
 public:
  explicit FileSystemSpy(FileSystemScript script = {});
  ~FileSystemSpy();
  FileSystemSpy(const FileSystemSpy&) = delete;
  FileSystemSpy& operator=(const FileSystemSpy&) = delete;

  FileSystemScript script;
  std::vector<std::wstring> log;
  std::vector<DWORD> fullPathBufferSizes;
  std::vector<DWORD> longPathBufferSizes;
  DWORD threadMode = PreviousThreadMode;  // the scripted thread's mode

  // The log lines that begin with `kind` (and a blank), without it.
  std::vector<std::wstring> Lines(const std::wstring& kind) const;

 private:
  TorvaneLauncher::ScopedSystemCalls calls_;
};

}  // namespace TorvaneTest
