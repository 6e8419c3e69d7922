/* A decoy user32.dll, laid beside a launcher by the dialog tests. It leaves a trace beside
   itself when a process loads it and when its MessageBoxW is called, and shows nothing, so a
   launcher that took it instead of the system's user32 is caught both by the trace and by the
   missing box. */

#include <windows.h>

static HMODULE self;

static void Trace(const char* line) {
  wchar_t path[MAX_PATH + 32];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  while (length > 0 && path[length - 1] != L'\\') --length;
  lstrcpyW(path + length, L"decoy-user32.trace");
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, (DWORD)lstrlenA(line), &written, NULL);
  CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    Trace("loaded\n");
  }
  return TRUE;
}

/* Exported as MessageBoxW by the link (windows.h declares that name as an import). */
int WINAPI DecoyMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  (void)owner;
  (void)text;
  (void)caption;
  (void)style;
  Trace("MessageBoxW\n");
  return IDOK;
}
