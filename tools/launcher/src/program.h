#pragma once
// The launcher's entry method.

#include <string>
#include <vector>

namespace TorvaneLauncher {

class Program {
 public:
  Program() = delete;

  // Finds data\bin\Torvane.exe below the launcher folder and starts it with `arguments`.
  // Returns the exit code: 0 started, 1 not found, 2 start failed.
  static int Main(const std::vector<std::wstring>& arguments);
};

}  // namespace TorvaneLauncher
