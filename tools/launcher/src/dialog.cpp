#include "dialog.h"

#include <windows.h>

#include "failure.h"
#include "system.h"

namespace TorvaneLauncher {

std::wstring NotFoundText(std::wstring_view mainExecutablePath) {
  std::wstring text;
  text.reserve(NotFoundHeadline.size() + mainExecutablePath.size() + 2 + NotFoundAdvice.size());
  text += NotFoundHeadline;
  text += mainExecutablePath;
  text += L"\n\n";
  text += NotFoundAdvice;
  return text;
}

std::wstring StartFailureText(std::wstring_view failureMessage) {
  std::wstring text;
  text.reserve(StartFailureHeadline.size() + failureMessage.size());
  text += StartFailureHeadline;
  text += failureMessage;
  return text;
}

void ShowErrorDialog(const std::wstring& text) {
  const MessageBoxFunction messageBox = System().BindMessageBoxW();
  if (messageBox == nullptr) {
    throw Failure(ERROR_PROC_NOT_FOUND, L"MessageBoxW");
  }
  // No owner: the launcher has no window of its own, and borrowing another program's (say, the
  // foreground window) would disable that window while the box is up. The result is of no use:
  // every way of closing the box means the same, and a box that could not be shown changes
  // nothing about the exit code.
  static_cast<void>(messageBox(/* hWnd */ nullptr, /* lpText */ text.c_str(),
                               /* lpCaption */ DialogCaption,
                               /* uType */ MB_ICONERROR | MB_OK));
}

}  // namespace TorvaneLauncher
