// The launcher's two message boxes as a user meets them, read off the screen: their texts, caption,
// button and icon, each way of dismissing them, the exit codes after them, a launcher at a drive
// root, and the failures that end the launcher without any box.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop_environment.h"
#include "dialog.h"
#include "harness.h"
#include "screen.h"
#include "system.h"

namespace TorvaneTest {
namespace {

// Written out here as the user reads them, apart from the launcher's own escapes.
const std::wstring NotFoundHeadline = L"Torvane の本体が見つかりません。\n\n";
const std::wstring NotFoundAdvice =
    L"ZIP を展開しなおすか、data フォルダが移動・削除されていないか確認してください。";
const std::wstring StartFailureHeadline = L"Torvane の起動に失敗しました。\n\n";

// What the launcher folder holds at data\bin\Torvane.exe, and a decoy user32.dll beside the
// launcher (with no main executable).
enum class Layout { Probe, MainMissing, DataMissing, MainIsAFolder, MainIsATextFile, DecoyUser32 };

// What the decoy leaves beside itself when it is loaded and when its MessageBoxW is called.
std::string DecoyTrace(const LaunchSite& site) {
  HANDLE file = CreateFileW((site.folder + L"decoy-user32.trace").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  char text[256];
  DWORD read = 0;
  ReadFile(file, text, sizeof text, &read, nullptr);
  CloseHandle(file);
  return std::string(text, read);
}

// `folder` with a launcher in it, the fake-carrying one when `fake` names a fake.
LaunchSite Lay(const std::wstring& folder, Layout layout, const std::wstring& fake = L"") {
  LaunchSite site = LaunchSite::Create(folder, L"Torvane.exe", layout == Layout::Probe);
  if (!fake.empty()) CopyFileOrThrow(PathFromEnvironment(L"TORVANE_FAKE_LAUNCHER"), site.launcher);
  switch (layout) {
    case Layout::Probe:
    case Layout::DataMissing:
      break;
    case Layout::MainMissing:
      CreateFolders(site.folder + L"data\\bin");
      break;
    case Layout::MainIsAFolder:
      CreateFolders(site.mainExecutable);
      break;
    case Layout::MainIsATextFile:
      CreateFolders(site.folder + L"data\\bin");
      WriteTextFile(site.mainExecutable, "This is no program.\r\n");
      break;
    case Layout::DecoyUser32:
      CopyFileOrThrow(PathFromEnvironment(L"TORVANE_DECOY_USER32"), site.folder + L"user32.dll");
      break;
  }
  return site;
}

Process StartLauncher(const LaunchSite& site, const std::wstring& fake = L"") {
  std::vector<std::wstring> environment{L"TORVANE_PROBE_RECORD=" + site.record};
  if (!fake.empty()) environment.push_back(L"TORVANE_TEST_FAKE=" + fake);
  return Start(CommandLineFor(site.launcher, L" one"), L"", environment);
}

// Reads the launcher's box, checks that it is the launcher's error box with `text`, that no
// process was started beside it, and dismisses it `how`. Returns the launcher's exit code.
std::optional<DWORD> ExpectErrorBox(Process& launcher, const std::wstring& text, Dismissal how) {
  HWND box = WaitForDialog(launcher.process, launcher.id);
  EXPECT_NE(box, nullptr) << "no dialog";
  if (box == nullptr) return launcher.Wait(0);
  DialogView view = ReadDialog(box);
  EXPECT_EQ(view.text, text);
  EXPECT_EQ(view.caption, L"Torvane");
  EXPECT_EQ(view.owner, nullptr);
  EXPECT_EQ(view.buttons.size(), 1u);
  if (!view.buttons.empty()) EXPECT_EQ(view.buttons.front().id, IDOK);
  EXPECT_TRUE(view.showsErrorIcon);
  EXPECT_TRUE(ChildProcessesOf(launcher.id).empty()) << "a process was started";
  Dismiss(box, how);
  return launcher.Wait(10000);
}

using NotFoundCase = std::tuple<Layout, Dismissal>;

std::string NotFoundCaseName(const ::testing::TestParamInfo<NotFoundCase>& info) {
  static const char* const layouts[] = {"Probe",         "MainMissing",     "DataMissing",
                                        "MainIsAFolder", "MainIsATextFile", "DecoyUser32"};
  const std::wstring how = NameOf(std::get<1>(info.param));
  return std::string(layouts[static_cast<int>(std::get<0>(info.param))]) + "_" +
         std::string(how.begin(), how.end());
}

class NotFoundDialog : public ::testing::TestWithParam<NotFoundCase> {};

TEST_P(NotFoundDialog, NamesTheExpectedPathAndEndsWithOne) {
  const auto [layout, how] = GetParam();
  TempDir temp;
  LaunchSite site = Lay(temp.Path() + L"site", layout);
  Process launcher = StartLauncher(site);
  EXPECT_EQ(ExpectErrorBox(launcher, NotFoundHeadline + site.mainExecutable + L"\n\n" + NotFoundAdvice, how),
            1u);
  EXPECT_EQ(DecoyTrace(site), "") << "the decoy user32.dll beside the launcher was loaded";
}

INSTANTIATE_TEST_SUITE_P(EveryDismissal, NotFoundDialog,
                         ::testing::Combine(::testing::Values(Layout::MainMissing, Layout::DataMissing,
                                                              Layout::MainIsAFolder, Layout::DecoyUser32),
                                            ::testing::Values(Dismissal::OkButton, Dismissal::Enter,
                                                              Dismissal::Escape, Dismissal::CloseBox)),
                         NotFoundCaseName);

struct StartFailureCase {
  const char* name;
  Layout layout;
  std::wstring fake;  // empty: the real launcher
  Dismissal how;
  // The text after the headline; "<main>" and "<folder>" stand for the site's paths.
  std::wstring detail;
};

void PrintTo(const StartFailureCase& row, std::ostream* out) { *out << row.name; }

std::wstring Fill(std::wstring text, const LaunchSite& site) {
  for (auto [mark, value] :
       {std::pair<std::wstring, std::wstring>{L"<main>", site.mainExecutable},
        std::pair<std::wstring, std::wstring>{L"<folder>", site.folder},
        std::pair<std::wstring, std::wstring>{L"<text 2>", TrimmedSystemText(ERROR_FILE_NOT_FOUND)}}) {
    for (std::size_t at; (at = text.find(mark)) != std::wstring::npos;) text.replace(at, mark.size(), value);
  }
  return text;
}

class StartFailureDialog : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(StartFailureDialog, ShowsTheFailureAndEndsWithTwo) {
  const StartFailureCase& row = GetParam();
  TempDir temp;
  LaunchSite site = Lay(temp.Path() + L"site", row.layout, row.fake);
  Process launcher = StartLauncher(site, row.fake);
  EXPECT_EQ(ExpectErrorBox(launcher, StartFailureHeadline + Fill(row.detail, site), row.how), 2u);
}

const std::wstring InvalidApplication = L"ErrorStartingProcess, <main>, <folder>, InvalidApplication";

INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailureDialog,
    ::testing::Values(StartFailureCase{"TextFileNamedTorvaneExe", Layout::MainIsATextFile, L"",
                                       Dismissal::OkButton, InvalidApplication},
                      StartFailureCase{"TextFileDismissedWithEnter", Layout::MainIsATextFile, L"",
                                       Dismissal::Enter, InvalidApplication},
                      StartFailureCase{"TextFileDismissedWithEscape", Layout::MainIsATextFile, L"",
                                       Dismissal::Escape, InvalidApplication},
                      StartFailureCase{"TextFileDismissedWithTheCloseBox", Layout::MainIsATextFile, L"",
                                       Dismissal::CloseBox, InvalidApplication},
                      StartFailureCase{"RemovedBetweenCheckAndStart", Layout::Probe, L"remove-before-start",
                                       Dismissal::OkButton,
                                       L"ErrorStartingProcess, <main>, <folder>, <text 2>"},
                      StartFailureCase{"OtherFailureInTheStart", Layout::Probe, L"raise-failure",
                                       Dismissal::OkButton, L"Raised by the test seam"},
                      StartFailureCase{"MemoryRunsOutInTheStart", Layout::Probe, L"raise-bad-alloc",
                                       Dismissal::OkButton, L"OutOfMemory"},
                      StartFailureCase{"SomethingElseRaisedInTheStart", Layout::Probe, L"raise-other",
                                       Dismissal::OkButton, L"UnexpectedFailure"}),
    [](const ::testing::TestParamInfo<StartFailureCase>& info) { return std::string(info.param.name); });

// A launcher at the root of a drive letter that the launch fixture mapped to a folder.
class DriveRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE file = CreateFileW(PathFromEnvironment(L"TORVANE_LAUNCH_DRIVE_FILE").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the launch fixture mapped no drive";
    char letter = 0;
    DWORD read = 0;
    ReadFile(file, &letter, 1, &read, nullptr);
    CloseHandle(file);
    ASSERT_EQ(read, 1u);
    root_ = std::wstring(1, static_cast<wchar_t>(std::toupper(letter))) + L":\\";
    EmptyFolder(root_);  // what an earlier case left
  }
  // Emptied, not removed: Wine removes the folder behind a drive letter when asked to remove the
  // drive's root.
  void TearDown() override { EmptyFolder(root_); }

  std::wstring root_;
};

TEST_F(DriveRoot, StartsWithTheRootAsWorkingDirectory) {
  LaunchSite site = Lay(root_, Layout::Probe);
  Process launcher = StartLauncher(site);
  ASSERT_EQ(launcher.Wait(), 0u);
  std::optional<ProbeRecord> record = WaitForRecord(site.record);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->commandLine, L"\"" + root_ + LR"(data\bin\Torvane.exe" one)");
  EXPECT_EQ(record->workingDirectory, root_);
}

TEST_F(DriveRoot, NotFoundDialogShowsThePathWithoutADoubledBackslash) {
  LaunchSite site = Lay(root_, Layout::DataMissing);
  Process launcher = StartLauncher(site);
  EXPECT_EQ(ExpectErrorBox(launcher,
                           NotFoundHeadline + root_ + LR"(data\bin\Torvane.exe)" + L"\n\n" + NotFoundAdvice,
                           Dismissal::OkButton),
            1u);
}

TEST_F(DriveRoot, StartFailureNamesTheRootAsFolder) {
  LaunchSite site = Lay(root_, Layout::MainIsATextFile);
  Process launcher = StartLauncher(site);
  EXPECT_EQ(ExpectErrorBox(launcher,
                           StartFailureHeadline + L"ErrorStartingProcess, " + root_ +
                               LR"(data\bin\Torvane.exe, )" + root_ + L", InvalidApplication",
                           Dismissal::OkButton),
            2u);
}

struct EscapingFailureCase {
  const char* name;
  Layout layout;
  std::wstring fake;
};

void PrintTo(const EscapingFailureCase& row, std::ostream* out) { *out << row.name; }

class EscapingFailure : public ::testing::TestWithParam<EscapingFailureCase> {};

// A failure outside the start ends the launcher at once: no box, and an exit code that no caller
// can take for "not found" or "start failed".
TEST_P(EscapingFailure, EndsTheProcessWithoutADialog) {
  const EscapingFailureCase& row = GetParam();
  TempDir temp;
  LaunchSite site = Lay(temp.Path() + L"site", row.layout, row.fake);
  Process launcher = StartLauncher(site, row.fake);
  WatchedExit end = WaitWatchingForDialogs(launcher.process, launcher.id);
  ASSERT_TRUE(end.exitCode) << "the launcher did not end";
  EXPECT_EQ(end.dialogsSeen, 0);
  // Windows' fail-fast exit code; Wine's RaiseFailFastException ends with STATUS_FAIL_FAST_EXCEPTION.
  EXPECT_TRUE(*end.exitCode == 0xC0000409u || *end.exitCode == 0xC0000602u)
      << "exit code 0x" << std::hex << *end.exitCode;
}

INSTANTIATE_TEST_SUITE_P(
    OutsideTheStart, EscapingFailure,
    ::testing::Values(EscapingFailureCase{"LauncherFolderCannotBeHad", Layout::Probe, L"module-path-fails"},
                      EscapingFailureCase{"NoMessageBoxForNotFound", Layout::MainMissing, L"no-message-box"},
                      EscapingFailureCase{"NoMessageBoxForStartFailure", Layout::MainIsATextFile,
                                          L"no-message-box"}),
    [](const ::testing::TestParamInfo<EscapingFailureCase>& info) { return std::string(info.param.name); });

// The decoy is within reach (the program runs with Wine told to prefer a native user32): a
// launcher that let the usual search find user32 would show no box and call the decoy.
TEST(DecoyUser32, IsTakenByASearchOfTheLauncherFolder) {
  TempDir temp;
  LaunchSite site = Lay(temp.Path() + L"site", Layout::DecoyUser32, L"user32-any-folder");
  Process launcher = StartLauncher(site, L"user32-any-folder");
  WatchedExit end = WaitWatchingForDialogs(launcher.process, launcher.id);
  EXPECT_EQ(end.exitCode, 1u);
  EXPECT_EQ(end.dialogsSeen, 0);
  EXPECT_EQ(DecoyTrace(site), "loaded\nMessageBoxW\n");
}

// The call itself, through the seam: what Wine's boxes do not show on the screen (MB_TOPMOST,
// MB_SETFOREGROUND, MB_SYSTEMMODAL, an owner that is no window) shows in its arguments.
struct MessageBoxCall {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT style;
};

std::vector<MessageBoxCall> messageBoxCalls;

int WINAPI RecordMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  messageBoxCalls.push_back({owner, text, caption, style});
  return IDOK;
}

TEST(DialogCall, HasNoOwnerTheCaptionAndTheErrorStyleAlone) {
  TorvaneLauncher::SystemCalls calls = TorvaneLauncher::RealSystemCalls();
  calls.BindMessageBoxW = [] { return TorvaneLauncher::MessageBoxFunction{&RecordMessageBoxW}; };
  const TorvaneLauncher::ScopedSystemCalls installed(calls);
  messageBoxCalls.clear();

  const std::wstring path = LR"(C:\Tools\data\bin\Torvane.exe)";
  const std::wstring text = NotFoundHeadline + path + L"\n\n" + NotFoundAdvice;
  TorvaneLauncher::ShowErrorDialog(text);

  ASSERT_EQ(messageBoxCalls.size(), 1u);
  EXPECT_EQ(messageBoxCalls[0].owner, nullptr);
  EXPECT_EQ(messageBoxCalls[0].text, text);
  EXPECT_EQ(messageBoxCalls[0].caption, L"Torvane");
  EXPECT_EQ(messageBoxCalls[0].style, 0x10u) << "MB_ICONERROR with MB_OK, and no other flag";
}

}  // namespace
}  // namespace TorvaneTest
