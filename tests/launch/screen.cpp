#include "screen.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <utility>

#include "harness.h"

namespace TorvaneTest {
namespace {

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  int length = GetClassNameW(window, name, 64);
  // A failed call reports 0 and gives an empty name, which matches none of the classes compared
  // here.
  return std::wstring(name, length > 0 ? length : 0);
}

std::wstring TextOf(HWND window) {
  // One character more than the reported length, for the terminator. The reported length may
  // exceed the real one, so the resize below goes by what was copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(length > 0 ? length : 0);
  return text;
}

struct Search {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window) && ClassOf(window) == L"#32770") {
    search->found.push_back(window);
  }
  // TRUE keeps the enumeration going, so a process with several boxes has them all collected.
  return TRUE;
}

BOOL CALLBACK CollectButton(HWND window, LPARAM context) {
  if (ClassOf(window) == L"Button") {
    reinterpret_cast<std::vector<DialogButton>*>(context)->push_back({GetDlgCtrlID(window), TextOf(window)});
  }
  return TRUE;
}

BOOL CALLBACK FindIcon(HWND window, LPARAM context) {
  LONG style = GetWindowLongW(window, GWL_STYLE);
  // The static type is a number in the low bits, not a set of flags: SS_ICON is 3, which shares
  // bits with SS_CENTER (1) and SS_RIGHT (2), so the masked value must be compared whole.
  if (ClassOf(window) == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
    *reinterpret_cast<HWND*>(context) = window;
    // FALSE ends the enumeration at the first icon control; without a match the caller's handle
    // stays null.
    return FALSE;
  }
  return TRUE;
}

// The screen pixels of `rect`, top row first, as 0x00RRGGBB.
std::vector<std::uint32_t> ScreenPixels(const RECT& rect) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so pixel (x, y) is at index y * width + x.
  // CaptureWindow relies on this.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) throw CallFailed("CreateDIBSection");
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BOOL copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // GDI may batch drawing calls; the flush makes sure the copy has reached `bits` before they are
  // read directly.
  GdiFlush();
  // The pixels are copied out here because `bits` belongs to the bitmap and goes with
  // DeleteObject.
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + width * height);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!copied) throw CallFailed("BitBlt");
  return pixels;
}

// Raised above every other window so that what is read off the screen is the box itself.
void Raise(HWND box) {
  SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // RDW_FRAME includes the caption and border, which CaptureWindow copies along with the client
  // area.
  RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  Sleep(300);  // the box's own thread paints; give it the time
}

bool ShowsErrorIcon(HWND box) {
  HWND icon = nullptr;
  EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&icon));
  if (icon == nullptr || SendMessageW(icon, STM_GETICON, 0, 0) == 0) return false;
  // The error icon is a red disc; the warning, information and question icons hold next to no red.
  auto mostlyRed = [icon] {
    RECT rect{};
    GetWindowRect(icon, &rect);
    std::vector<std::uint32_t> pixels = ScreenPixels(rect);
    auto red = std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t pixel) {
      const unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      return r >= 150 && g <= 100 && b <= 100;
    });
    return red * 4 >= static_cast<std::ptrdiff_t>(pixels.size());
  };
  // On a busy machine the box's thread may paint later than Raise waits for: look again for a
  // while before taking the icon for another.
  const ULONGLONG deadline = GetTickCount64() + 5000;
  Raise(box);
  while (!mostlyRed()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(100);
  }
  return true;
}

std::wstring FileNameOf(HANDLE file) {
  wchar_t path[2048] = {};
  DWORD length = GetFinalPathNameByHandleW(file, path, 2048, FILE_NAME_NORMALIZED);
  // When the buffer is too small the call returns the size it needs, 2048 or more, and 0 when it
  // fails; both give an empty name.
  std::wstring name(path, length < 2048 ? length : 0);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // string.
  name = name.substr(name.find_last_of(L"\\/") + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name;
}

}  // namespace

std::vector<HWND> DialogsOf(DWORD processId) {
  Search search{processId, {}};
  EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForDialog(HANDLE process, DWORD processId, DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    std::vector<HWND> dialogs = DialogsOf(processId);
    if (!dialogs.empty()) return dialogs.front();
    // The 20 ms wait on the process doubles as the pause between polls. Dialogs are looked for
    // first, so even a timeout of 0 gets one look.
    if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0 || GetTickCount64() > deadline) return nullptr;
  }
}

DialogView ReadDialog(HWND box) {
  DialogView view;
  view.caption = TextOf(box);
  std::wstring text(4096, L'\0');
  // At most 4095 characters are read; a longer message is cut. A box without this control gives
  // length 0 and an empty text.
  UINT length = GetDlgItemTextW(box, 0xFFFF, text.data(), static_cast<int>(text.size()));
  text.resize(length);
  view.text = std::move(text);
  view.owner = GetWindow(box, GW_OWNER);
  EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&view.buttons));
  // The one step here that alters the box: if it has an icon, the box becomes topmost and stays
  // so.
  view.showsErrorIcon = ShowsErrorIcon(box);
  return view;
}

const wchar_t* NameOf(Dismissal how) {
  switch (how) {
    case Dismissal::OkButton:
      return L"OkButton";
    case Dismissal::Enter:
      return L"Enter";
    case Dismissal::Escape:
      return L"Escape";
    case Dismissal::CloseBox:
      return L"CloseBox";
  }
  return L"?";
}

// The OK click is sent, so it has been handled on return. Keys and the close box are only posted,
// so the box may still be open when this returns and callers must wait for its end.
void Dismiss(HWND box, Dismissal how) {
  auto pressKey = [box](WPARAM key) {
    // A key goes to the window with the keyboard focus, as it would from the keyboard; the box's
    // dialog loop turns Enter into its default button and Esc into cancel.
    GUITHREADINFO thread{};
    // GetGUIThreadInfo fails unless the size is filled in first.
    thread.cbSize = sizeof thread;
    HWND target = box;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &thread) && thread.hwndFocus != nullptr) {
      target = thread.hwndFocus;
    }
    // The scan code sits in bits 16 to 23 and the repeat count of 1 in the low bits. Enter has
    // scan code 0x1C, so key down carries 0x001C0001; key up adds bits 30 (was down) and 31
    // (released), giving 0xC01C0001.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(target, WM_KEYDOWN, key, scan | 1);
    PostMessageW(target, WM_KEYUP, key, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
  };
  switch (how) {
    case Dismissal::OkButton:
      SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      break;
    case Dismissal::Enter:
      pressKey(VK_RETURN);
      break;
    case Dismissal::Escape:
      pressKey(VK_ESCAPE);
      break;
    case Dismissal::CloseBox:
      PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

std::vector<DWORD> ChildProcessesOf(DWORD processId) {
  std::vector<DWORD> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw CallFailed("CreateToolhelp32Snapshot");
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // The idle process is listed as id 0 with parent 0; the second test keeps a process from being
    // its own child.
    if (entry.th32ParentProcessID == processId && entry.th32ProcessID != processId) {
      children.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return children;
}

WatchedExit WaitWatchingForDialogs(HANDLE process, DWORD processId, DWORD milliseconds) {
  WatchedExit result;
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  std::vector<HWND> seen;
  for (;;) {
    for (HWND box : DialogsOf(processId)) {
      // A box can outlive its click until the next pass; remembering its handle keeps it from
      // being counted and clicked twice.
      if (std::find(seen.begin(), seen.end(), box) == seen.end()) {
        seen.push_back(box);
        ++result.dialogsSeen;
        Dismiss(box, Dismissal::OkButton);
      }
    }
    if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      result.exitCode = code;
      return result;
    }
    if (GetTickCount64() > deadline) {
      // The 99 is not reported: exitCode stays empty, which is how a caller tells a timeout from
      // an exit.
      TerminateProcess(process, 99);
      return result;
    }
  }
}

// Debug events reach only the thread that started the process, so start and loop stay in one
// function. `onDialog` runs on that thread too and must not wait for the process to end, since the
// exit event is continued only after it returns.
DebuggedRun RunUnderDebugger(const std::wstring& commandLine, const std::vector<std::wstring>& environment,
                             const std::function<void(HWND)>& onDialog, DWORD milliseconds) {
  Process debuggee = Start(commandLine, L"", environment, nullptr, false, DEBUG_ONLY_THIS_PROCESS);
  DebuggedRun run;
  bool dialogHandled = false;
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    DEBUG_EVENT event{};
    // Dialogs and the deadline are looked at only when 50 ms pass without an event.
    if (!WaitForDebugEvent(&event, 50)) {
      if (!dialogHandled && onDialog) {
        std::vector<HWND> dialogs = DialogsOf(debuggee.id);
        if (!dialogs.empty()) {
          dialogHandled = true;
          onDialog(dialogs.front());
        }
      }
      if (GetTickCount64() > deadline) {
        TerminateProcess(debuggee.process, 99);
        break;
      }
      continue;
    }
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) {
          // The name has to be read before the handle is closed, as the handle is its only source
          // here.
          run.modules.push_back(FileNameOf(event.u.LoadDll.hFile));
          CloseHandle(event.u.LoadDll.hFile);
        }
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's initial breakpoint is the debugger's; any other exception is the process's.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          // Hands the exception back to the process's own handlers. With DBG_CONTINUE it would
          // count as dealt with, and a C++ throw would never reach its catch.
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        run.exitCode = event.u.ExitProcess.dwExitCode;
        break;
      default:
        break;
    }
    // The process stays frozen until its event is continued, the exit event included, so this
    // comes before the break.
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
  }
  WaitForSingleObject(debuggee.process, 5000);
  return run;
}

void CaptureWindow(HWND box, const std::wstring& bmpPath) {
  Raise(box);
  RECT rect{};
  GetWindowRect(box, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  std::vector<std::uint32_t> pixels = ScreenPixels(rect);

  // Bottom row first, each row padded to four bytes.
  const int rowBytes = (width * 3 + 3) & ~3;
  // Width 5 takes 15 bytes: (15 + 3) & ~3 is 16, so one byte of padding, left zero by the row's
  // initial fill.
  std::string image;
  for (int y = height - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(rowBytes), '\0');
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel = pixels[static_cast<std::size_t>(y * width + x)];
      row[x * 3] = static_cast<char>(pixel & 0xFF);
      row[x * 3 + 1] = static_cast<char>((pixel >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<char>((pixel >> 16) & 0xFF);
    }
    image += row;
  }
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER header{};
  file.bfType = 0x4D42;
  // 14 + 40 = 54 bytes come before the pixels.
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(image.size());
  header.biSize = sizeof header;
  header.biWidth = width;
  // A positive height declares the bottom-up row order written above.
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(image.size());

  HANDLE out = CreateFileW(bmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw CallFailed("CreateFileW");
  DWORD written = 0;
  BOOL ok = WriteFile(out, &file, sizeof file, &written, nullptr) &&
            WriteFile(out, &header, sizeof header, &written, nullptr) &&
            WriteFile(out, image.data(), static_cast<DWORD>(image.size()), &written, nullptr);
  CloseHandle(out);
  if (!ok) throw CallFailed("WriteFile");
}

DesktopHold::DesktopHold() {
  // A plain static control needs no window class of its own.
  window_ = CreateWindowExW(0, L"Static", L"torvane-test-desktop-hold", WS_POPUP, 0, 0, 1, 1, nullptr,
                            nullptr, nullptr, nullptr);
  if (window_ == nullptr) throw CallFailed("CreateWindowExW");
}

// Windows lets only the creating thread destroy a window, so the object must be destroyed on the
// thread that made it.
DesktopHold::~DesktopHold() { DestroyWindow(window_); }

std::string Utf8(const std::wstring& text) {
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here. Passing
  // the length explicitly below also keeps a terminator out of the result.
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

}  // namespace TorvaneTest
