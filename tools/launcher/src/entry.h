#pragma once
// From the C run time's argument split to Main's argument list and on to the exit code.

namespace TorvaneLauncher {

// Hands argv[1..] to Program::Main, code unit for code unit, and returns its exit code. A failure
// that escapes Main ends the process at once, without a dialog (see FailFast).
int RunEntry(int argc, wchar_t* argv[]) noexcept;

// Ends the process at once with STATUS_STACK_BUFFER_OVERRUN, so that neither 1 nor 2 is reported.
[[noreturn]] void FailFast() noexcept;

}  // namespace TorvaneLauncher
