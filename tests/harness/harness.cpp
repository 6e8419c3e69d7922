/*
 * Builds throwaway launcher folders on disk, starts programs in them with chosen environments, and
 * reads back what the probe recorded about its start. A test typically makes a TempDir, fills a
 * LaunchSite inside it, calls Start, then WaitForExit or WaitForRecord on the result. The binaries
 * to copy are named by environment variables, so those must be set first. Set-up failures surface
 * as exceptions carrying the Win32 error, while timeouts come back as an empty optional and
 * clean-up ignores errors.
 */
#include "harness.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace TorvaneTest {
namespace {

std::wstring Variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  // On success the length excludes the NUL. An unset variable gives 0 and one too long for the
  // buffer gives the size needed, so both end up as an empty string.
  value.resize(length < value.size() ? length : 0);
  return value;
}

// This process's environment block with the extra `environment` entries ("NAME=value") in front:
// the first occurrence of a name wins in GetEnvironmentVariableW.
std::wstring EnvironmentBlock(const std::vector<std::wstring>& environment) {
  std::wstring block;
  for (const auto& entry : environment) {
    block += entry;
    block += L'\0';
  }
  if (LPWCH own = GetEnvironmentStringsW()) {
    // The block is a run of NUL-terminated strings closed by an empty one. Copying stops at each
    // NUL, and the extra 1 steps over it: "A=1" advances p by 4.
    for (const wchar_t* p = own; *p != L'\0';) {
      std::wstring entry = p;
      p += entry.size() + 1;
      block += entry;
      block += L'\0';
    }
    FreeEnvironmentStringsW(own);
  }
  // This second NUL in a row marks the end of the block for CreateProcessW.
  block += L'\0';
  return block;
}

}  // namespace

// Returns the exception for the caller to throw. It reads GetLastError, so call it before another
// API call can replace the error.
std::runtime_error CallFailed(const char* what) {
  return std::runtime_error(std::string(what) + " failed, error " + std::to_string(GetLastError()));
}

std::wstring PathFromEnvironment(const wchar_t* name) {
  std::wstring value = Variable(name);
  if (value.empty()) throw std::runtime_error("environment variable not set (run through ctest)");
  // A Unix path from a build under Wine is reached through drive Z:, so "/build/a.exe" becomes
  // "Z:\build\a.exe".
  if (value.front() == L'/') value.insert(0, L"Z:");
  for (wchar_t& c : value) {
    if (c == L'/') c = L'\\';
  }
  return value;
}

std::wstring LauncherBinary() { return PathFromEnvironment(L"TORVANE_LAUNCHER"); }
std::wstring ProbeBinary() { return PathFromEnvironment(L"TORVANE_PROBE"); }

TempDir::TempDir() {
  static unsigned counter = 0;
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0) throw CallFailed("GetTempPathW");
  // The counter separates directories within one process and the process id separates processes. A
  // leftover directory with the same name just moves the loop to the next number; other errors
  // throw.
  for (;;) {
    path_ = std::wstring(temp, length) + L"torvane-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L"\\";
    if (CreateDirectoryW(path_.c_str(), nullptr)) return;
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw CallFailed("CreateDirectoryW");
  }
}

TempDir::~TempDir() { RemoveTree(path_); }

void CreateFolders(const std::wstring& path) {
  // Skip the root (drive, share or \\?\ prefix) and create each component after it.
  std::size_t start = 0;
  if (path.rfind(L"\\\\?\\", 0) == 0) start = 4;
  // For "C:\a\b\" start becomes 3, and the loop creates "C:\a", then "C:\a\b". The last pass, with
  // the trailing backslash, meets a folder that exists, which is accepted.
  if (path.size() > start + 2 && path[start + 1] == L':') start += 3;
  for (std::size_t i = start; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') {
      if (i == start) continue;
      std::wstring part = path.substr(0, i);
      if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw CallFailed("CreateDirectoryW");
      }
    }
  }
}

void CopyFileOrThrow(const std::wstring& from, const std::wstring& to) {
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) throw CallFailed("CopyFileW");
}

void WriteTextFile(const std::wstring& path, const std::string& content) {
  // CREATE_ALWAYS replaces an existing file, and share mode 0 keeps others from opening it until
  // it is closed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw CallFailed("CreateFileW");
  DWORD written = 0;
  BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok) throw CallFailed("WriteFile");
}

// Recurses through RemoveTree for subfolders. A folder that cannot be listed, such as a missing
// one, is left without an error.
void EmptyFolder(const std::wstring& path) {
  std::wstring folder = path;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = entry.cFileName;
    // Following these two entries would recurse into the folder itself or its parent.
    if (name == L"." || name == L"..") continue;
    std::wstring full = folder + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveTree(full);
    } else {
      // DeleteFileW refuses a read-only file, so the attribute is cleared first.
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(full.c_str());
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

void RemoveTree(const std::wstring& path) {
  EmptyFolder(path);
  RemoveDirectoryW(path.c_str());
}

// Without `withMain` the data\bin folder is not made either, leaving a site whose main executable
// is missing. The record is just a path here; no file is created for it.
LaunchSite LaunchSite::Create(const std::wstring& folder, const std::wstring& launcherName, bool withMain) {
  LaunchSite site;
  site.folder = folder;
  if (!site.folder.empty() && site.folder.back() != L'\\') site.folder += L'\\';
  site.launcher = site.folder + launcherName;
  site.mainExecutable = site.folder + L"data\\bin\\Torvane.exe";
  site.record = site.folder + L"probe-record.bin";
  CreateFolders(site.folder);
  CopyFileOrThrow(LauncherBinary(), site.launcher);
  if (withMain) {
    CreateFolders(site.folder + L"data\\bin");
    CopyFileOrThrow(ProbeBinary(), site.mainExecutable);
  }
  return site;
}

// The source is left with a null handle, so the handle is closed once, by the new owner.
Process::Process(Process&& other) noexcept
    : process(std::exchange(other.process, nullptr)), id(std::exchange(other.id, 0)) {}

// Swapping hands the old handle to `other`, whose destructor closes it; self-assignment changes
// nothing.
Process& Process::operator=(Process&& other) noexcept {
  std::swap(process, other.process);
  std::swap(id, other.id);
  return *this;
}

Process::~Process() {
  if (process != nullptr) CloseHandle(process);
}

// A process that outlasts the limit is terminated, and the empty result tells that apart from any
// real exit code. The handle stays the caller's to close.
std::optional<DWORD> WaitForExit(HANDLE process, DWORD milliseconds) {
  if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process, 99);
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return code;
}

Process Start(const std::wstring& commandLine, const std::wstring& directory,
              const std::vector<std::wstring>& environment, const wchar_t* application, bool inheritHandles,
              DWORD creationFlags) {
  std::wstring block = EnvironmentBlock(environment);

  // CreateProcessW may write into the command line, so it gets a private copy.
  std::wstring writable = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application, writable.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                      creationFlags | CREATE_UNICODE_ENVIRONMENT, block.data(),
                      directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
    throw CallFailed("CreateProcessW");
  }
  CloseHandle(info.hThread);
  Process result;
  result.process = info.hProcess;
  result.id = info.dwProcessId;
  return result;
}

std::optional<ProbeRecord> WaitForRecord(const std::wstring& path, DWORD milliseconds) {
  ULONGLONG deadline = GetTickCount64() + milliseconds;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Not sharing write access makes the open fail while a writer still holds the file, so the loop
  // waits for that too. The deadline is checked after a failed attempt, so even 0 milliseconds
  // gives one try.
  while ((file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr)) == INVALID_HANDLE_VALUE) {
    if (GetTickCount64() > deadline) return std::nullopt;
    Sleep(10);
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);

  std::vector<std::wstring> fields;
  std::size_t at = 0;
  // Each field is a 4-byte count of UTF-16 units followed by the units, without a NUL: "ab" takes
  // 4 + 4 = 8 bytes.
  while (at + 4 <= bytes.size()) {
    std::uint32_t count = 0;
    memcpy(&count, bytes.data() + at, 4);
    at += 4;
    std::wstring text(count, L'\0');
    memcpy(text.data(), bytes.data() + at, count * sizeof(wchar_t));
    at += count * sizeof(wchar_t);
    fields.push_back(std::move(text));
  }
  // The first four fields are fixed by position; whatever follows is argv, which may be empty.
  if (fields.size() < 4) throw std::runtime_error("truncated probe record");
  ProbeRecord record;
  record.commandLine = fields[0];
  record.workingDirectory = fields[1];
  record.echoed = fields[2];
  record.handleWrite = fields[3];
  record.argv.assign(fields.begin() + 4, fields.end());
  return record;
}

// The tail is appended as it stands, so it must bring its own leading blank.
std::wstring CommandLineFor(const std::wstring& executable, const std::wstring& tail) {
  return L"\"" + executable + L"\"" + tail;
}

// System messages end in a line break, which is trimmed along with other trailing blanks and
// control characters. A code without a message gives an empty string.
std::wstring TrimmedSystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring result(text != nullptr ? text : L"", length);
  LocalFree(text);
  while (!result.empty() && result.back() <= L' ') result.pop_back();
  return result;
}

}  // namespace TorvaneTest
