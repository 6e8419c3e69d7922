#include "program.h"

namespace TorvaneLauncher {

int Program::Main(const std::vector<std::wstring>& arguments) {
  static_cast<void>(arguments);
  return 0;
}

}  // namespace TorvaneLauncher
