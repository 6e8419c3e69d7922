#include "entry.h"

#include <windows.h>

#include <string>
#include <vector>

#include "program.h"

namespace TorvaneLauncher {

void FailFast() noexcept {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = STATUS_STACK_BUFFER_OVERRUN;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  ::RaiseFailFastException(&record, nullptr, 0);
  // Not reached on Windows; kept for a host whose fail-fast returns.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
  __builtin_trap();
}

int RunEntry(int argc, wchar_t* argv[]) noexcept {
  // Nothing may escape: std::terminate would end in the C run time's abort, whose message box a
  // program of the graphical subsystem shows.
  try {
    std::vector<std::wstring> arguments;
    if (argc > 1) {
      arguments.reserve(static_cast<std::size_t>(argc - 1));
      // argv[0] names the launcher, however its caller wrote it; it is not handed on.
      for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
      }
    }
    return Program::Main(arguments);
  } catch (...) {
    FailFast();
  }
}

}  // namespace TorvaneLauncher
