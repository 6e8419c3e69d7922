/*
 * Builds a temporary launcher folder holding the probe and runs the probe through Start. The
 * record path travels in an environment variable, which the child inherits at creation. StartProbe
 * waits for the exit before it reads the record, and throws if either does not come in time.
 */
#include "probe_site.h"

#include <gtest/gtest.h>

#include <stdexcept>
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

ProbeRecord StartProbe(const TorvaneLauncher::StartRequest& request, const std::wstring& recordPath) {
  // Must be set before Start, because the child gets its copy of the environment when it is
  // created.
  const ScopedVariable record(L"TORVANE_PROBE_RECORD", recordPath);
  TorvaneLauncher::ProcessRecord process = TorvaneLauncher::Start(request);
  const std::optional<DWORD> exitCode = WaitForExit(process.Handle(), 30000);
  if (!exitCode) throw std::runtime_error("the probe did not end");
  EXPECT_EQ(*exitCode, 0u);
  std::optional<ProbeRecord> result = WaitForRecord(recordPath, 1000);
  if (!result) throw std::runtime_error("the probe wrote no record");
  return *result;
}

}  // namespace TorvaneTest
