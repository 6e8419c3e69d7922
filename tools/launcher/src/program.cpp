#include "program.h"

#include <new>
#include <string>
#include <vector>

#include "dialog.h"
#include "failure.h"
#include "locate.h"
#include "path_rules.h"
#include "start.h"

namespace TorvaneLauncher {
namespace {

// The text shown after the start-failure headline for the failure being handled. Only a Failure
// carries a text of its own; anything else raised while the start was prepared is named here.
std::wstring MessageOfCurrentFailure() {
  try {
    throw;
  } catch (const Failure& failure) {
    return failure.Message();
  } catch (const std::bad_alloc&) {
    return L"OutOfMemory";
  } catch (...) {
    return L"UnexpectedFailure";
  }
}

}  // namespace

int Program::Main(const std::vector<std::wstring>& arguments) {
  // Every path comes from the launcher's own module path, so the current directory never matters.
  const std::wstring& launcherFolder = LauncherFolder();
  const std::wstring mainExecutable = Combine(launcherFolder, L"data", L"bin", L"Torvane.exe");

  if (!IsFilePresent(mainExecutable)) {
    ShowErrorDialog(NotFoundText(mainExecutable));
    return ExitCode::NotFound;
  }

  int result = ExitCode::Started;
  try {
    StartRequest request;
    request.fileName = mainExecutable;
    request.useShell = false;
    request.workingDirectory = launcherFolder;
    for (const std::wstring& argument : arguments) {
      request.AddArgument(argument);
    }
    // The new process runs on by itself: its handle stays open until the launcher's process ends,
    // which follows at once, and nothing of it is read.
    Start(request).KeepHandleUntilExit();
  } catch (...) {
    // The one handler: every failure of the start leads here. A failure of the dialog itself
    // leaves Main, like one before the start.
    ShowErrorDialog(StartFailureText(MessageOfCurrentFailure()));
    result = ExitCode::StartFailed;
  }
  return result;
}

}  // namespace TorvaneLauncher
