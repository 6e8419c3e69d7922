#pragma once
// The failure the launcher raises: a Win32 error code and a message text.

#include <windows.h>

#include <exception>
#include <string>
#include <utility>

namespace TorvaneLauncher {

class Failure : public std::exception {
 public:
  Failure(DWORD errorCode, std::wstring message) noexcept
      : errorCode_(errorCode), message_(std::move(message)) {}

  [[nodiscard]] DWORD ErrorCode() const noexcept { return errorCode_; }
  [[nodiscard]] const std::wstring& Message() const noexcept { return message_; }
  [[nodiscard]] const char* what() const noexcept override { return "Torvane launcher failure"; }

 private:
  DWORD errorCode_;
  std::wstring message_;
};

}  // namespace TorvaneLauncher
