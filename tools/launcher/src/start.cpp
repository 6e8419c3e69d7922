#include "start.h"

#include <algorithm>
#include <utility>

#include "system.h"

namespace TorvaneLauncher {
namespace {

constexpr DWORD MessageFlags =
    FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY;
static_assert(MessageFlags == 0x3200);
constexpr DWORD MessageBufferSize = 256;

static_assert(sizeof(STARTUPINFOW) == 104, "cb must be 104 for the x64 STARTUPINFOW");

bool HoldsNul(const std::wstring& text) noexcept { return text.find(L'\0') != std::wstring::npos; }

// A request the launcher builds always passes. A NUL would end the command line or the directory
// early at CreateProcessW, and the process would start with less than it was given.
DWORD InconsistencyOf(const StartRequest& request) noexcept {
  if (request.useShell) {
    return ERROR_NOT_SUPPORTED;  // there is no start through the shell
  }
  if (request.fileName.empty() || HoldsNul(request.fileName) || HoldsNul(request.workingDirectory)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (request.argumentList && std::ranges::any_of(*request.argumentList, HoldsNul)) {
    return ERROR_INVALID_PARAMETER;
  }
  return ERROR_SUCCESS;
}

std::wstring LowerHex(DWORD value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789abcdef"[value & 0xFU]);
    value >>= 4U;
  } while (value != 0);
  return digits;
}

}  // namespace

void StartRequest::AddArgument(const std::wstring& argument) {
  if (!argumentList) {
    argumentList.emplace();
  }
  argumentList->push_back(argument);
}

void StartRequest::AppendArgumentsTo(CommandLineBuffer& buffer) const {
  if (!argumentList) {
    return;
  }
  for (const std::wstring& argument : *argumentList) {
    AppendArgument(buffer, argument);
  }
}

ProcessRecord::ProcessRecord(StartRequest request) : request_(std::move(request)) {}

void ProcessRecord::KeepHandleUntilExit() noexcept {
  if (handle_) {
    keptHandle_ = handle_.release();
  }
}

ProcessRecord Start(const StartRequest& request) {
  ProcessRecord record(request);
  if (const DWORD error = InconsistencyOf(request); error != ERROR_SUCCESS) {
    throw CreateExceptionForErrorStartingProcess(ReasonText(error), error, request.fileName,
                                                 request.workingDirectory);
  }
  StartWithCreateProcess(record, request);
  return record;
}

bool StartWithCreateProcess(ProcessRecord& record, const StartRequest& request) {
  UniqueHandle processHandle;
  DWORD processId = 0;
  {
    CommandLineBuffer commandLine;
    BuildCommandLine(request, commandLine);
    commandLine.Terminate();

    STARTUPINFOW startup{};
    PROCESS_INFORMATION information{};
    // One zero-filled structure for both: no security descriptor, handles not inheritable.
    SECURITY_ATTRIBUTES attributes{};

    // No creation lock: the launcher creates one process, from its only thread.
    // Nothing else of STARTUPINFOW is set: no standard handles, no window state.
    startup.cb = sizeof startup;
    const wchar_t* directory = request.workingDirectory.empty() ? nullptr : request.workingDirectory.c_str();

    System().SetLastError(0);
    const BOOL created = System().CreateProcessW(
        /* lpApplicationName */ nullptr,  // the program is named only by the command line's first token
        /* lpCommandLine */ commandLine.Data(),
        /* lpProcessAttributes */ &attributes,
        /* lpThreadAttributes */ &attributes,
        /* bInheritHandles */ TRUE,
        /* dwCreationFlags */ 0,
        /* lpEnvironment */ nullptr,  // the launcher's own environment
        /* lpCurrentDirectory */ directory,
        /* lpStartupInfo */ &startup,
        /* lpProcessInformation */ &information);
    // Read before anything else runs: the close below can change it.
    const DWORD error = System().GetLastError();

    if (information.hProcess != nullptr && information.hProcess != INVALID_HANDLE_VALUE) {
      processHandle.reset(information.hProcess);
    }
    if (information.hThread != nullptr && information.hThread != INVALID_HANDLE_VALUE) {
      static_cast<void>(System().CloseHandle(information.hThread));
    }
    if (created == FALSE) {
      throw CreateExceptionForErrorStartingProcess(ReasonText(error), error, request.fileName,
                                                   request.workingDirectory);
    }
    processId = information.dwProcessId;
  }

  record.hasHandle_ = processHandle != nullptr;
  record.handle_ = std::move(processHandle);
  record.id_ = processId;
  record.hasId_ = true;
  return true;
}

void BuildCommandLine(const StartRequest& request, CommandLineBuffer& buffer) {
  AppendFileName(buffer, request.fileName);
  request.AppendArgumentsTo(buffer);
}

std::wstring GetAndTrimString(std::wstring_view systemText) {
  while (!systemText.empty() && systemText.back() <= L' ') {
    systemText.remove_suffix(1);
  }
  return std::wstring(systemText);
}

std::wstring ReasonText(DWORD errorCode) {
  // Decided before the system is asked: these two read the same in every language.
  if (errorCode == ERROR_BAD_EXE_FORMAT || errorCode == ERROR_EXE_MACHINE_TYPE_MISMATCH) {
    return L"InvalidApplication";
  }

  wchar_t text[MessageBufferSize];
  System().SetLastError(0);
  const DWORD length =
      System().FormatMessageW(MessageFlags, nullptr, errorCode, 0, text, MessageBufferSize, nullptr);
  const DWORD formatError = System().GetLastError();
  if (length > 0) {
    return GetAndTrimString({text, std::min(length, MessageBufferSize)});
  }

  // A zero with error 122 means only that the text is longer than the buffer: fetch it whole.
  if (formatError == ERROR_INSUFFICIENT_BUFFER) {
    wchar_t* allocated = nullptr;
    System().SetLastError(0);
    const DWORD allocatedLength = System().FormatMessageW(
        MessageFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, errorCode, 0,
        // In allocate-buffer mode lpBuffer is the address of the pointer that receives the text.
        reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
    // Freed on every way out, also when making the string throws.
    const UniqueLocal owner(allocated);
    if (allocatedLength > 0 && allocated != nullptr) {
      return GetAndTrimString({allocated, allocatedLength});
    }
  }

  return L"Unknown error (0x" + LowerHex(errorCode) + L")";
}

StartFailure CreateExceptionForErrorStartingProcess(const std::wstring& reasonText, DWORD errorCode,
                                                    const std::wstring& fileName,
                                                    const std::wstring& workingDirectory) {
  std::wstring detail = L"ErrorStartingProcess";
  for (const std::wstring* piece : {&fileName, &workingDirectory, &reasonText}) {
    detail += L", ";
    detail += *piece;
  }
  return {errorCode, std::move(detail)};
}

}  // namespace TorvaneLauncher
