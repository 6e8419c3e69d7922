#pragma once
// What the launch tests, the demo and the docs pictures read off the screen: the launcher's
// message boxes (found by the launcher's process id, since tests run side by side), their texts
// and buttons, dismissing them the ways a user can, and pictures of them.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TorvaneTest {

struct DialogButton {
  int id = 0;
  std::wstring text;
};

struct DialogView {
  std::wstring caption;               // GetWindowTextW of the box
  std::wstring text;                  // the message: the static control 0xFFFF
  HWND owner = nullptr;               // GetWindow(box, GW_OWNER)
  std::vector<DialogButton> buttons;  // child windows of class "Button", in z order
  bool showsErrorIcon = false;        // the icon control holds an icon drawn mostly in red
};

// The visible top-level dialogs (class "#32770") of the process.
std::vector<HWND> DialogsOf(DWORD processId);

// Waits until the process shows a dialog; nullptr when it ends first or the time runs out.
HWND WaitForDialog(HANDLE process, DWORD processId, DWORD milliseconds = 20000);

DialogView ReadDialog(HWND box);

enum class Dismissal {
  OkButton,  // a click on the OK button (BM_CLICK)
  Enter,     // the Enter key, to the window that has the focus
  Escape,    // the Esc key, likewise
  CloseBox,  // the close box of the caption (WM_SYSCOMMAND SC_CLOSE)
};

const wchar_t* NameOf(Dismissal how);
void Dismiss(HWND box, Dismissal how);

// The processes whose parent is `processId` (toolhelp snapshot).
std::vector<DWORD> ChildProcessesOf(DWORD processId);

// Waits for the process to end while watching for dialogs; every dialog seen is counted and closed
// with OK. Returns the exit code, or std::nullopt when the time runs out (the process is killed).
struct WatchedExit {
  std::optional<DWORD> exitCode;
  int dialogsSeen = 0;
};
WatchedExit WaitWatchingForDialogs(HANDLE process, DWORD processId, DWORD milliseconds = 20000);

// Runs `commandLine` under a debugger (DEBUG_ONLY_THIS_PROCESS) until it ends, with the extra
// `environment` entries, and reports the file name (lower case, no folder) of every DLL it loaded.
// `onDialog` is called once for the first dialog the process shows.
struct DebuggedRun {
  std::optional<DWORD> exitCode;
  std::vector<std::wstring> modules;
};
DebuggedRun RunUnderDebugger(const std::wstring& commandLine, const std::vector<std::wstring>& environment,
                             const std::function<void(HWND)>& onDialog = {}, DWORD milliseconds = 20000);

// The box as it is drawn on the screen, raised above every other window first, as a 24-bit BMP.
void CaptureWindow(HWND box, const std::wstring& bmpPath);

// A hidden top-level window for as long as the object lives. Wine ends its desktop process a moment
// after the last window of a session goes, and a process that needs the desktop just then waits
// ten seconds for a new one; holding a window of its own keeps the desktop for every box the
// program waits for.
class DesktopHold {
 public:
  DesktopHold();
  ~DesktopHold();
  DesktopHold(const DesktopHold&) = delete;
  DesktopHold& operator=(const DesktopHold&) = delete;

 private:
  HWND window_ = nullptr;
};

// `text` as UTF-8, for printing.
std::string Utf8(const std::wstring& text);

}  // namespace TorvaneTest
