#include "probe_site.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace TorvaneTest {

ScopedVariable::ScopedVariable(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
  std::wstring old(32768, L'\0');
  const DWORD length = GetEnvironmentVariableW(name_.c_str(), old.data(), static_cast<DWORD>(old.size()));
  // A missing variable gives length 0, so previous_ stays empty and the destructor removes the
  // variable by passing null.
  if (length > 0 && length < old.size()) {
    old.resize(length);
    previous_ = std::move(old);
  }
  SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

ScopedVariable::~ScopedVariable() {
  SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

ProbeSite::ProbeSite()
    : folder(temp.Path() + L"T v\u00E9\\"), mainExecutable(folder + L"data\\bin\\Torvane.exe") {
  CreateFolders(folder + L"data\\bin");
  CopyFileOrThrow(ProbeBinary(), mainExecutable);
}

TorvaneLauncher::StartRequest ProbeSite::Request() const {
  TorvaneLauncher::StartRequest request;
  request.fileName = mainExecutable;
  request.workingDirectory = folder;
  return request;
}

TorvaneLauncher::ProcessRecord StartRetryingWineLoss(const TorvaneLauncher::StartRequest& request,
                                                     const std::function<void()>& beforeEachTry) {
  constexpr int Tries = 3;
  for (int attempt = 1;; ++attempt) {
    if (beforeEachTry) beforeEachTry();
    try {
      return TorvaneLauncher::Start(request);
    } catch (const TorvaneLauncher::StartFailure& failure) {
      if (failure.ErrorCode() != ERROR_INTERNAL_ERROR) throw;
      // Said aloud, so that a run shows how often Wine loses a start.
      std::fprintf(stderr, "note: Wine lost start %d of the probe (ERROR_INTERNAL_ERROR)\n", attempt);
      if (attempt == Tries) {
        throw std::runtime_error("Start failed with ERROR_INTERNAL_ERROR " + std::to_string(Tries) +
                                 " times");
      }
    }
  }
}

std::wstring FailureDetail(const TorvaneLauncher::StartRequest& request, const std::wstring& reason) {
  return L"ErrorStartingProcess, " + request.fileName + L", " + request.workingDirectory + L", " + reason;
}

ProbeRecord StartProbe(const TorvaneLauncher::StartRequest& request, const std::wstring& recordPath) {
  const ScopedVariable record(L"TORVANE_PROBE_RECORD", recordPath);
  TorvaneLauncher::ProcessRecord process = StartRetryingWineLoss(request);
  const std::optional<DWORD> exitCode = WaitForExit(process.Handle(), 30000);
  if (!exitCode) throw std::runtime_error("the probe did not end");
  EXPECT_EQ(*exitCode, 0u);
  std::optional<ProbeRecord> result = WaitForRecord(recordPath, 1000);
  if (!result) throw std::runtime_error("the probe wrote no record");
  return *result;
}

}  // namespace TorvaneTest
