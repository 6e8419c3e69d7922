// The launch-cost benchmark's driver. In one run it starts, side by side and in a turning order:
//   A  the launcher, which starts the probe as data\bin\Torvane.exe;
//   B  the probe directly;
//   C  the floor, which does only CreateProcessW on the same probe;
//   D  a program that does nothing.
// The probe signals a named event as soon as it runs. For every start the driver takes the time
// until the probe runs and until the started program has exited, waiting on both at once, and in
// the end compares medians of the same run: process start under Wine drifts too much between runs
// for absolute times to mean anything.
//
//   torvane_bench --launcher <exe> --probe <exe> --floor <exe> --idle <exe>
//                 [--rounds N] [--warmup N] [--pause ms]
//
// Exit code: 0 when every check and limit holds, 2 when a ratio is over its limit, 1 when the
// benchmark could not run or the launcher loaded a DLL it must not.

#include <windows.h>

// After windows.h, which it builds on.
#include <psapi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct HandleCloser {
  using pointer = HANDLE;
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
  return out;
}

[[noreturn]] void Fail(const std::wstring& what) {
  DWORD error = ::GetLastError();
  throw std::runtime_error(Narrow(what) + " (error " + std::to_string(error) + ")");
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring BaseName(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// ---------------------------------------------------------------------------------------------
// The launcher folder the benchmark runs in.

struct Site {
  std::wstring folder;    // ends with a backslash
  std::wstring launcher;  // folder\Torvane.exe
  std::wstring probe;     // folder\data\bin\Torvane.exe
  std::wstring floor;     // folder\Floor.exe
  std::wstring idle;      // folder\Idle.exe
};

void CopyOrFail(const std::wstring& from, const std::wstring& to) {
  if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) Fail(L"cannot copy " + from + L" to " + to);
}

void MakeFolder(const std::wstring& path) {
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    Fail(L"cannot create " + path);
  }
}

Site MakeSite(const std::wstring& launcher, const std::wstring& probe, const std::wstring& floor,
              const std::wstring& idle) {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) Fail(L"no temporary folder");
  Site site;
  site.folder =
      std::wstring(temp, length) + L"TorvaneBench-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
  MakeFolder(site.folder);
  MakeFolder(site.folder + L"data");
  MakeFolder(site.folder + L"data\\bin");
  site.launcher = site.folder + L"Torvane.exe";
  site.probe = site.folder + L"data\\bin\\Torvane.exe";
  site.floor = site.folder + L"Floor.exe";
  site.idle = site.folder + L"Idle.exe";
  CopyOrFail(launcher, site.launcher);
  CopyOrFail(probe, site.probe);
  CopyOrFail(floor, site.floor);
  CopyOrFail(idle, site.idle);
  return site;
}

void RemoveSite(const Site& site) {
  for (const std::wstring& file : {site.launcher, site.probe, site.floor, site.idle}) {
    ::DeleteFileW(file.c_str());
  }
  ::RemoveDirectoryW((site.folder + L"data\\bin").c_str());
  ::RemoveDirectoryW((site.folder + L"data").c_str());
  ::RemoveDirectoryW(site.folder.c_str());
}

// ---------------------------------------------------------------------------------------------
// Starting and timing.

class Clock {
 public:
  Clock() { ::QueryPerformanceFrequency(&frequency_); }
  static LONGLONG Now() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
  }
  [[nodiscard]] double Milliseconds(LONGLONG from, LONGLONG to) const {
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency_.QuadPart);
  }

 private:
  LARGE_INTEGER frequency_{};
};

struct Started {
  UniqueHandle process;
  DWORD id = 0;
};

// The same command line for every program: its path in quotes and one document path with a
// space, the road of a typical launch.
Started StartProgram(const std::wstring& application, const std::wstring& folder, DWORD flags = 0) {
  std::wstring commandLine = L"\"" + application + L"\" \"" + folder + L"Notes and plans.txt\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        folder.c_str(), &startup, &info)) {
    Fail(L"cannot start " + application);
  }
  ::CloseHandle(info.hThread);
  return Started{.process = UniqueHandle(info.hProcess), .id = info.dwProcessId};
}

constexpr DWORD waitLimit = 20000;

// Bytes; NAN when the system cannot tell.
double PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (!::K32GetProcessMemoryInfo(process, &memory, sizeof memory)) return NAN;
  return static_cast<double>(memory.PeakWorkingSetSize);
}

struct Observed {
  std::vector<std::wstring> dlls;  // in the order of their first load, each once
  double peakWorkingSet = NAN;     // bytes
};

struct Sample {
  double probeRuns = NAN;       // milliseconds until the probe signalled; NAN when none was due
  double exited = NAN;          // milliseconds until the started program had exited
  double peakWorkingSet = NAN;  // bytes
};

// A one-shot breakpoint on ntdll's RtlExitUserProcess in a debugged process, through which both
// ExitProcess and the C run time's exit pass. System DLLs are mapped at one address per boot in
// every process, but the offset from ntdll's base is taken all the same.
class ExitBreakpoint {
 public:
  void Arm(HANDLE process, void* remoteNtdll) {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    FARPROC local = ntdll ? ::GetProcAddress(ntdll, "RtlExitUserProcess") : nullptr;
    if (remoteNtdll == nullptr || local == nullptr) return;
    auto offset = reinterpret_cast<std::uintptr_t>(local) - reinterpret_cast<std::uintptr_t>(ntdll);
    auto* address = static_cast<BYTE*>(remoteNtdll) + offset;
    BYTE original = 0;
    if (!Patch(process, address, 0xCC, &original)) return;
    process_ = process;
    address_ = address;
    original_ = original;
  }

  [[nodiscard]] bool Hit(const void* exceptionAddress) const {
    return address_ != nullptr && exceptionAddress == address_;
  }

  // Puts the original byte back and the thread back on it, so that the exit goes on as if
  // nothing had been there.
  void Disarm(DWORD threadId) {
    BYTE ignored = 0;
    Patch(process_, address_, original_, &ignored);
    UniqueHandle thread(::OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, threadId));
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (thread && ::GetThreadContext(thread.get(), &context) &&
        context.Rip == reinterpret_cast<DWORD64>(address_) + 1) {
      context.Rip -= 1;
      ::SetThreadContext(thread.get(), &context);
    }
    address_ = nullptr;
  }

 private:
  static bool Patch(HANDLE process, BYTE* address, BYTE value, BYTE* original) {
    SIZE_T done = 0;
    DWORD protection = 0;
    if (!::ReadProcessMemory(process, address, original, 1, &done) ||
        !::VirtualProtectEx(process, address, 1, PAGE_EXECUTE_READWRITE, &protection)) {
      return false;
    }
    BOOL written = ::WriteProcessMemory(process, address, &value, 1, &done);
    ::VirtualProtectEx(process, address, 1, protection, &protection);
    ::FlushInstructionCache(process, address, 1);
    return written != FALSE;
  }

  HANDLE process_ = nullptr;
  BYTE* address_ = nullptr;
  BYTE original_ = 0;
};

class Bench {
 public:
  Bench(Site site, DWORD pause) : site_(std::move(site)), pause_(pause) {
    std::wstring name = L"TorvaneBench-" + std::to_wstring(::GetCurrentProcessId());
    event_.reset(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    if (!event_) Fail(L"cannot create the event " + name);
    // The probe finds the event by this name, handed down through every environment.
    if (!::SetEnvironmentVariableW(L"TORVANE_PROBE_EVENT", name.c_str())) Fail(L"cannot set the environment");
  }

  [[nodiscard]] const Site& site() const { return site_; }

  // One start: waits for the probe (when `signals`) and for the program's end at once, and
  // times each from just before CreateProcessW.
  Sample Time(const std::wstring& application, bool signals) {
    ::ResetEvent(event_.get());
    LONGLONG begin = Clock::Now();
    Started started = StartProgram(application, site_.folder);
    Sample sample;
    std::array<HANDLE, 2> handles = {started.process.get(), event_.get()};
    DWORD pending = signals ? 2 : 1;
    bool exited = false;
    while (pending > 0) {
      DWORD result = ::WaitForMultipleObjects(pending, handles.data(), FALSE, waitLimit);
      LONGLONG now = Clock::Now();
      if (result == WAIT_TIMEOUT) {
        ::TerminateProcess(started.process.get(), 1);
        throw std::runtime_error(Narrow(BaseName(application)) +
                                 (exited ? ": the probe did not run" : ": did not end"));
      }
      if (result >= WAIT_OBJECT_0 + pending) Fail(L"wait failed");
      HANDLE fired = handles.at(result - WAIT_OBJECT_0);
      if (fired == started.process.get()) {
        exited = true;
        sample.exited = clock_.Milliseconds(begin, now);
      } else {
        sample.probeRuns = clock_.Milliseconds(begin, now);
      }
      // Wait on the other one alone from now on.
      handles.at(0) = exited ? event_.get() : started.process.get();
      --pending;
    }

    DWORD code = 1;
    ::GetExitCodeProcess(started.process.get(), &code);
    if (code != 0) {
      throw std::runtime_error(Narrow(BaseName(application)) + " ended with exit code " +
                               std::to_string(code));
    }
    sample.peakWorkingSet = PeakWorkingSet(started.process.get());
    started.process.reset();
    // Lets what was just started finish ending (the probe outlives the launcher), so that it does
    // not cost the next start.
    ::Sleep(pause_);
    return sample;
  }

  // Every DLL that `application` maps from its start to its end, observed as its debugger, and
  // its peak working set at its very end. Wine answers 0 for a process that has ended, even at
  // its exit debug event, so the figure is read at a breakpoint on RtlExitUserProcess, where
  // the process has done all it will do but still stands.
  Observed Observe(const std::wstring& application) {
    ::ResetEvent(event_.get());
    Started started = StartProgram(application, site_.folder, DEBUG_ONLY_THIS_PROCESS);
    HANDLE process = started.process.get();
    Observed observed;
    ExitBreakpoint exitBreakpoint;
    void* remoteNtdll = nullptr;
    bool firstBreakpoint = true;
    for (bool running = true; running;) {
      DEBUG_EVENT event{};
      if (!::WaitForDebugEvent(&event, waitLimit)) Fail(L"no debug event from " + application);
      DWORD status = DBG_CONTINUE;
      switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
          if (event.u.CreateProcessInfo.hFile) ::CloseHandle(event.u.CreateProcessInfo.hFile);
          break;
        case LOAD_DLL_DEBUG_EVENT: {
          std::wstring name = DllName(process, event.u.LoadDll);
          if (name == L"ntdll.dll") remoteNtdll = event.u.LoadDll.lpBaseOfDll;
          if (std::ranges::find(observed.dlls, name) == observed.dlls.end()) observed.dlls.push_back(name);
          if (event.u.LoadDll.hFile) ::CloseHandle(event.u.LoadDll.hFile);
          break;
        }
        case EXCEPTION_DEBUG_EVENT: {
          const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
          const bool breakpoint = record.ExceptionCode == EXCEPTION_BREAKPOINT;
          if (breakpoint && firstBreakpoint) {
            // The loader's breakpoint: the imports are mapped, the program's code has not run.
            firstBreakpoint = false;
            exitBreakpoint.Arm(process, remoteNtdll);
          } else if (breakpoint && exitBreakpoint.Hit(record.ExceptionAddress)) {
            observed.peakWorkingSet = PeakWorkingSet(process);
            exitBreakpoint.Disarm(event.dwThreadId);
          } else {
            status = DBG_EXCEPTION_NOT_HANDLED;  // the program's own
          }
          break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
          running = false;
          break;
        default:
          break;
      }
      ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    ::DebugActiveProcessStop(started.id);
    DWORD code = 1;
    ::WaitForSingleObject(process, waitLimit);
    ::GetExitCodeProcess(process, &code);
    if (code != 0) {
      throw std::runtime_error(Narrow(BaseName(application)) + " under the debugger: exit code " +
                               std::to_string(code));
    }
    if (::WaitForSingleObject(event_.get(), waitLimit) != WAIT_OBJECT_0) {
      throw std::runtime_error(Narrow(BaseName(application)) +
                               " ended with exit code 0, but the probe did not run");
    }
    ::Sleep(pause_);
    return observed;
  }

 private:
  // The DLL's path from its file handle, or else from the name the loader left in the process.
  static std::wstring DllName(HANDLE process, const LOAD_DLL_DEBUG_INFO& info) {
    if (info.hFile) {
      std::wstring path(32768, L'\0');
      DWORD length = ::GetFinalPathNameByHandleW(info.hFile, path.data(), static_cast<DWORD>(path.size()), 0);
      if (length > 0 && length < path.size()) return Lower(BaseName(path.substr(0, length)));
    }
    // lpImageName points at a pointer, in the debuggee, to the name; either may be missing.
    void* remote = nullptr;
    SIZE_T read = 0;
    if (info.lpImageName == nullptr ||
        !::ReadProcessMemory(process, info.lpImageName, static_cast<void*>(&remote), sizeof remote, &read) ||
        remote == nullptr) {
      return L"(unnamed)";
    }
    std::wstring name;
    const std::size_t unit = info.fUnicode ? sizeof(wchar_t) : 1;
    for (const char* at = static_cast<const char*>(remote); name.size() < 32768; at += unit) {
      wchar_t c = 0;
      if (!::ReadProcessMemory(process, at, &c, unit, &read) || c == L'\0') break;
      name.push_back(c);
    }
    if (!name.empty()) return Lower(BaseName(name));
    return L"(unnamed)";
  }

  Site site_;
  DWORD pause_;
  UniqueHandle event_;
  Clock clock_;
};

// ---------------------------------------------------------------------------------------------
// Figures.

struct Summary {
  double median = NAN;
  double lower = NAN;  // first quartile
  double upper = NAN;  // third quartile
};

double Quantile(const std::vector<double>& sorted, double q) {
  double position = q * static_cast<double>(sorted.size() - 1);
  auto below = static_cast<std::size_t>(std::floor(position));
  std::size_t above = std::min(below + 1, sorted.size() - 1);
  double fraction = position - static_cast<double>(below);
  return sorted[below] + ((sorted[above] - sorted[below]) * fraction);
}

Summary Summarise(std::vector<double> values) {
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return {};
  std::ranges::sort(values);
  return {.median = Quantile(values, 0.5), .lower = Quantile(values, 0.25), .upper = Quantile(values, 0.75)};
}

enum Variant { kLauncher, kProbe, kFloor, kIdle, kVariants };
constexpr std::array<const char*, kVariants> variantNames = {"A launcher", "B probe alone", "C floor",
                                                             "D do-nothing"};

struct Options {
  std::wstring launcher, probe, floor, idle;
  int rounds = 60;
  int warmup = 5;
  DWORD pause = 150;
};

Options Parse(int argc, wchar_t* argv[]) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring key = argv[i];
    std::wstring value = argv[i + 1];
    if (key == L"--launcher") {
      options.launcher = value;
    } else if (key == L"--probe") {
      options.probe = value;
    } else if (key == L"--floor") {
      options.floor = value;
    } else if (key == L"--idle") {
      options.idle = value;
    } else if (key == L"--rounds") {
      options.rounds = std::stoi(value);
    } else if (key == L"--warmup") {
      options.warmup = std::stoi(value);
    } else if (key == L"--pause") {
      options.pause = static_cast<DWORD>(std::stoul(value));
    } else {
      throw std::runtime_error("unknown option " + Narrow(key));
    }
  }
  if (argc % 2 == 0 || options.launcher.empty() || options.probe.empty() || options.floor.empty() ||
      options.idle.empty()) {
    throw std::runtime_error(
        "usage: torvane_bench --launcher <exe> --probe <exe> --floor <exe> --idle <exe> "
        "[--rounds N] [--warmup N] [--pause ms]");
  }
  if (options.rounds < 40) throw std::runtime_error("at least 40 rounds keep the medians honest");
  return options;
}

std::string Join(const std::vector<std::wstring>& names) {
  std::string out;
  for (const std::wstring& name : names) out += (out.empty() ? "" : ", ") + Narrow(name);
  return out;
}

int Run(const Options& options) {
  Bench bench(MakeSite(options.launcher, options.probe, options.floor, options.idle), options.pause);
  const Site& site = bench.site();
  const std::array<std::wstring, kVariants> programs = {site.launcher, site.probe, site.floor, site.idle};
  const std::array<bool, kVariants> signals = {true, true, true, false};
  int result = 0;

  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!::GetFileAttributesExW(site.launcher.c_str(), GetFileExInfoStandard, &attributes)) {
    Fail(L"cannot read the size of " + site.launcher);
  }
  std::printf("Torvane.exe: %lu bytes\n", attributes.nFileSizeLow);

  Observed launcherSeen = bench.Observe(site.launcher);
  Observed floorSeen = bench.Observe(site.floor);
  const std::vector<std::wstring>& launcherDlls = launcherSeen.dlls;
  std::printf("DLLs the launcher loads on a successful launch: %s\n", Join(launcherDlls).c_str());
  std::printf("DLLs the floor loads: %s\n", Join(floorSeen.dlls).c_str());
  for (const wchar_t* forbidden : {L"user32.dll", L"gdi32.dll", L"shell32.dll"}) {
    bool loaded = std::ranges::find(launcherDlls, std::wstring(forbidden)) != launcherDlls.end();
    std::printf("  %-12s %s\n", Narrow(forbidden).c_str(), loaded ? "LOADED (must not be)" : "not loaded");
    if (loaded) result = 1;
  }

  std::array<std::vector<Sample>, kVariants> samples;
  for (int round = 0; round < options.warmup + options.rounds; ++round) {
    // A B C D, then B C D A, and so on: none of them always follows the same one.
    for (int k = 0; k < kVariants; ++k) {
      int variant = (round + k) % kVariants;
      Sample sample = bench.Time(programs.at(variant), signals.at(variant));
      if (round >= options.warmup) samples.at(variant).push_back(sample);
    }
  }

  auto summary = [&](int variant, double Sample::* figure) {
    std::vector<double> values;
    for (const Sample& s : samples.at(variant)) values.push_back(s.*figure);
    return Summarise(values);
  };
  auto probeRuns = [&](int variant) { return summary(variant, &Sample::probeRuns); };
  auto exited = [&](int variant) { return summary(variant, &Sample::exited); };
  auto peak = [&](int variant) { return summary(variant, &Sample::peakWorkingSet); };

  std::printf("\n%d rounds after %d warm-up rounds, order turned each round, %lu ms pause after each start\n",
              options.rounds, options.warmup, options.pause);
  std::printf("%-34s %9s %9s %9s\n", "milliseconds from CreateProcessW", "median", "q1", "q3");
  auto line = [](const char* what, const char* event, const Summary& s) {
    std::printf("%-16s %-17s %9.1f %9.1f %9.1f\n", what, event, s.median, s.lower, s.upper);
  };
  for (int variant = 0; variant < kVariants; ++variant) {
    if (signals.at(variant)) line(variantNames.at(variant), "probe runs", probeRuns(variant));
    line(variantNames.at(variant), variant == kProbe ? "probe exits" : "it exits", exited(variant));
  }

  // Read after the end, as on Windows; where that gives nothing (Wine), the figure read at the
  // exit breakpoint stands in.
  auto kib = [](double bytes) {
    return std::isnan(bytes) || bytes <= 0 ? std::string("not available")
                                           : std::to_string(std::lround(bytes / 1024.0)) + " KiB";
  };
  std::printf("\nPeak working set          after its end (median)   as it calls RtlExitUserProcess\n");
  std::printf("  %-22s %-24s %s\n", variantNames.at(kLauncher), kib(peak(kLauncher).median).c_str(),
              kib(launcherSeen.peakWorkingSet).c_str());
  std::printf("  %-22s %-24s %s\n", variantNames.at(kFloor), kib(peak(kFloor).median).c_str(),
              kib(floorSeen.peakWorkingSet).c_str());

  struct Ratio {
    const char* what;
    double value;
    double limit;  // 0: no limit, shown for context
  };
  const std::array<Ratio, 5> ratios = {{
      {"launcher / floor, until it exits", exited(kLauncher).median / exited(kFloor).median, 1.10},
      {"launcher / floor, until the probe runs", probeRuns(kLauncher).median / probeRuns(kFloor).median,
       1.25},
      {"launcher / probe alone, until the probe runs", probeRuns(kLauncher).median / probeRuns(kProbe).median,
       0},
      {"floor / probe alone, until the probe runs", probeRuns(kFloor).median / probeRuns(kProbe).median, 0},
      {"launcher / do-nothing, until it exits", exited(kLauncher).median / exited(kIdle).median, 0},
  }};
  std::printf("\nRatios of medians:\n");
  for (const Ratio& ratio : ratios) {
    if (ratio.limit > 0) {
      bool holds = ratio.value <= ratio.limit;
      std::printf("  %-46s %6.3f  limit %.2f: %s\n", ratio.what, ratio.value, ratio.limit,
                  holds ? "holds" : "EXCEEDED");
      if (!holds && result == 0) result = 2;
    } else {
      std::printf("  %-46s %6.3f\n", ratio.what, ratio.value);
    }
  }
  RemoveSite(site);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  try {
    int result = Run(Parse(argc, argv));
    std::fflush(stdout);
    return result;
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "torvane_bench: %s\n", failure.what());
    return 1;
  }
}
