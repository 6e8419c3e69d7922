#pragma once
// Starting the main executable: the start request, the exact command line, CreateProcessW, and the
// start failure with its reason text.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "failure.h"
#include "handles.h"

namespace TorvaneLauncher {

struct StartRequest {
  std::wstring fileName;
  std::wstring workingDirectory;
  bool useShell = false;
  // Created at the first AddArgument; absent counts as empty.
  std::optional<std::vector<std::wstring>> argumentList;

  void AddArgument(const std::wstring& argument);
  // Each element of the argument list, in order, through AppendArgument.
  void AppendArgumentsTo(CommandLineBuffer& buffer) const;
};

// Raised when the new process cannot be created: ErrorCode() is the Win32 code, Message() the
// failure detail.
class StartFailure : public Failure {
 public:
  using Failure::Failure;
};

// What a successful start leaves: the new process's handle (owned) and id, each with a mark that it
// is present. The thread's handle and id are not kept.
class ProcessRecord {
 public:
  explicit ProcessRecord(StartRequest request);

  [[nodiscard]] const StartRequest& Request() const noexcept { return request_; }
  [[nodiscard]] bool HasHandle() const noexcept { return hasHandle_; }
  [[nodiscard]] HANDLE Handle() const noexcept { return handle_ ? handle_.get() : keptHandle_; }
  [[nodiscard]] bool HasId() const noexcept { return hasId_; }
  [[nodiscard]] DWORD Id() const noexcept { return id_; }

  // Gives up ownership without closing: the launcher never closes the new process's handle, so
  // that it stays open until the launcher's own process ends and Windows releases it.
  void KeepHandleUntilExit() noexcept;

 private:
  friend bool StartWithCreateProcess(ProcessRecord& record, const StartRequest& request);

  StartRequest request_;
  UniqueHandle handle_;
  HANDLE keptHandle_ = nullptr;
  bool hasHandle_ = false;
  DWORD id_ = 0;
  bool hasId_ = false;
};

// Checks the request, creates the process and returns its record; raises StartFailure.
ProcessRecord Start(const StartRequest& request);

// The creation itself: CreateProcessW with the request's command line and working directory.
// Returns true once a process exists; raises StartFailure when Windows refuses it.
bool StartWithCreateProcess(ProcessRecord& record, const StartRequest& request);

// The quoted file name, then each argument after one space; no NUL. `buffer` is empty on entry.
void BuildCommandLine(const StartRequest& request, CommandLineBuffer& buffer);

// The system text less its trailing code units up to U+0020.
std::wstring GetAndTrimString(std::wstring_view systemText);

// "InvalidApplication" for 193 and 216, else the system's text for the code, trimmed, else
// "Unknown error (0x<hex>)". Changes nothing but the thread's last-error value.
std::wstring ReasonText(DWORD errorCode);

// "ErrorStartingProcess, <file name>, <working directory>, <reason text>" with the error code.
StartFailure CreateExceptionForErrorStartingProcess(const std::wstring& reasonText, DWORD errorCode,
                                                    const std::wstring& fileName,
                                                    const std::wstring& workingDirectory);

}  // namespace TorvaneLauncher
