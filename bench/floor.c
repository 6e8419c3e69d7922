/* The benchmark's floor: the least a launcher can do. It starts data\bin\Torvane.exe below its
   own folder with its own command-line tail, in that folder, and ends. Only KERNEL32 and the C
   run time may be imported (the build checks it): no formatting helper from user32. */

#include <windows.h>

#include <wchar.h>

/* The longest path or command line Windows takes, NUL included. */
#define TEXT_CAPACITY 32768

static wchar_t folder[TEXT_CAPACITY];
static wchar_t application[TEXT_CAPACITY];
static wchar_t commandLine[TEXT_CAPACITY + TEXT_CAPACITY];

/* The rest of the command line after the program's own name, split as the C run time splits
   argv[0]: up to the closing quote when it opens with one, else up to the first blank. */
static const wchar_t* Tail(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

int wmain(void) {
  static const wchar_t mainName[] = L"data\\bin\\Torvane.exe";
  DWORD length = GetModuleFileNameW(NULL, folder, TEXT_CAPACITY);
  if (length == 0 || length >= TEXT_CAPACITY) return 1;
  while (length > 0 && folder[length - 1] != L'\\') --length;
  folder[length] = L'\0';
  if (length + wcslen(mainName) >= TEXT_CAPACITY) return 1;

  wcscpy(application, folder);
  wcscat(application, mainName);

  const wchar_t* tail = Tail(GetCommandLineW());
  if (wcslen(application) + wcslen(tail) + 3 >= TEXT_CAPACITY) return 1;
  wcscpy(commandLine, L"\"");
  wcscat(commandLine, application);
  wcscat(commandLine, L"\"");
  wcscat(commandLine, tail);

  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessW(application, commandLine, NULL, NULL, TRUE, 0, NULL, folder, &startup, &process))
    return 2;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
