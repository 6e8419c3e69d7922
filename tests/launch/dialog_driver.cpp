// Starts a launcher, waits for its message box, prints what the box says, dismisses it and
// reports the launcher's exit code, which it also exits with. For the demo and the docs pictures,
// where no person is there to press OK.
//
//   dialog_driver ok|enter|escape|close|picture=<file.bmp> <launcher> [argument ...]
//
// "picture=" saves the box as it is on the screen, then presses OK.

#include <windows.h>

#include <string>

#include "harness.h"
#include "screen.h"

namespace {

void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (wchar_t c : argument) {
    if (c == L'"') quoted += L'\\';
    quoted += c;
  }
  return quoted + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  using namespace TorvaneTest;
  if (argc < 3) {
    Print("usage: dialog_driver ok|enter|escape|close|picture=<file.bmp> <launcher> [argument ...]\n");
    return 64;
  }
  const std::wstring how = argv[1];
  std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
  for (int i = 3; i < argc; ++i) commandLine += L" " + Quoted(argv[i]);

  Process launcher = Start(commandLine);
  HWND box = WaitForDialog(launcher.process, launcher.id);
  if (box == nullptr) {
    Print("no dialog\n");
  } else {
    DialogView view = ReadDialog(box);
    Print("caption: " + Utf8(view.caption) + "\n" + Utf8(view.text) + "\n");
    if (how.rfind(L"picture=", 0) == 0) {
      CaptureWindow(box, how.substr(8));
      Dismiss(box, Dismissal::OkButton);
    } else if (how == L"enter") {
      Dismiss(box, Dismissal::Enter);
    } else if (how == L"escape") {
      Dismiss(box, Dismissal::Escape);
    } else if (how == L"close") {
      Dismiss(box, Dismissal::CloseBox);
    } else {
      Dismiss(box, Dismissal::OkButton);
    }
  }
  std::optional<DWORD> code = launcher.Wait();
  if (!code) {
    Print("the launcher did not end\n");
    return 99;
  }
  Print("exit code: " + std::to_string(*code) + "\n");
  return static_cast<int>(*code);
}
