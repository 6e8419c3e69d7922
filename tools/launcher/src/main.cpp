// Torvane.exe: the C run time's wide entry in a program of the graphical subsystem.

#include "entry.h"

// Arguments such as *.txt are handed on as written: the C run time must not expand wildcards.
extern "C" int _dowildcard;
extern "C" int _dowildcard = 0;

// NOLINTNEXTLINE(misc-use-internal-linkage): the C run time's start-up calls it by name.
int wmain(int argc, wchar_t* argv[]) { return TorvaneLauncher::RunEntry(argc, argv); }
