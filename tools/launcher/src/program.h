#pragma once
// The launcher's entry method.

#include <string>
#include <vector>

namespace TorvaneLauncher {

// The launcher's exit codes; Main returns nothing else.
namespace ExitCode {
inline constexpr int Started = 0;      // the main executable was created; the launcher did not wait for it
inline constexpr int NotFound = 1;     // no file at data\bin\Torvane.exe, after the not-found dialog
inline constexpr int StartFailed = 2;  // creating the process failed, after the start-failure dialog
}  // namespace ExitCode

class Program {
 public:
  Program() = delete;

  // Finds data\bin\Torvane.exe below the launcher folder and starts it with `arguments`, which are
  // handed on unread. Returns an ExitCode. A failure outside the start (the launcher folder, a
  // dialog that cannot be shown) is not caught here.
  static int Main(const std::vector<std::wstring>& arguments);
};

}  // namespace TorvaneLauncher
