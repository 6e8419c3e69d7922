#pragma once
// What the start tests share: a folder with the probe as data\bin\Torvane.exe, scoped environment
// variables, and a start of the probe through the launcher's own Start.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "harness.h"
#include "start.h"

namespace TorvaneTest {

// Sets an environment variable of this process for a scope; children started meanwhile inherit it.
class ScopedVariable {
 public:
  ScopedVariable(std::wstring name, const std::wstring& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

// A launcher folder whose name holds a space and a non-ASCII letter, with the probe below it.
struct ProbeSite {
  TempDir temp;
  std::wstring folder;          // ends with a backslash
  std::wstring mainExecutable;  // folder + data\bin\Torvane.exe

  ProbeSite();
  TorvaneLauncher::StartRequest Request() const;
};

// The launcher's Start, tried again (three tries in all) when it fails with ERROR_INTERNAL_ERROR:
// Wine's CreateProcessW answers that when the new process dies before its start completes, which
// happens now and then while the machine is busy, with nothing wrong in the request. Any other
// failure is raised at once. `beforeEachTry` resets what a test records of a try.
TorvaneLauncher::ProcessRecord StartRetryingWineLoss(const TorvaneLauncher::StartRequest& request,
                                                     const std::function<void()>& beforeEachTry = {});

// The failure detail expected for a start of `request` that failed for `reason`.
std::wstring FailureDetail(const TorvaneLauncher::StartRequest& request, const std::wstring& reason);

// Starts the request with TORVANE_PROBE_RECORD set to `recordPath`, waits for the probe's end and
// returns its record.
ProbeRecord StartProbe(const TorvaneLauncher::StartRequest& request, const std::wstring& recordPath);

}  // namespace TorvaneTest
