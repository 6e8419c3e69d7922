// The launcher end to end with the probe as data\bin\Torvane.exe: what the probe receives and where
// it runs, that the launcher does not wait for it, and that a successful launch never loads user32.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop_environment.h"
#include "harness.h"
#include "screen.h"

namespace TorvaneTest {
namespace {

// Decides which Start call a row gets. The second form shows that neither the launcher folder nor
// the arguments depend on what the first token says.
enum class StartedAs {
  QuotedPath,           // the launcher's own path in double quotes, then the tail
  ApplicationAndAWord,  // lpApplicationName names the launcher; the command line begins "someword"
};

// Each row checks argv and the working directory. `written` adds a check of the raw command line
// and is skipped when left at nullopt, whereas L"" demands that nothing follows the path.
struct LaunchCase {
  const char* name;
  std::wstring tail;                                   // the launcher's command line after its first token
  std::vector<std::wstring> expected;                  // the probe's arguments after its own path
  std::optional<std::wstring> written = std::nullopt;  // the probe's command line after its path
  std::wstring launcherName = L"Torvane.exe";
  std::wstring folderName = L"site";
  StartedAs startedAs = StartedAs::QuotedPath;
  bool fromLauncherFolder = false;  // else from a folder of text files
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages instead of the struct's bytes.
void PrintTo(const LaunchCase& row, std::ostream* out) { *out << row.name; }

class Launch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, ProbeReceivesTheArgumentsInTheLauncherFolder) {
  const LaunchCase& row = GetParam();
  TempDir temp;
  LaunchSite site = LaunchSite::Create(temp.Path() + row.folderName, row.launcherName);
  // *.txt would match here if the launcher's or the probe's run time expanded wildcards.
  const std::wstring texts = temp.Path() + L"texts\\";
  // With two matching files in the working directory, an expanded *.txt would reach the probe as
  // a.txt and b.txt, so the argv comparison would fail on the count as well as on the text.
  CreateFolders(texts);
  WriteTextFile(texts + L"a.txt", "a");
  WriteTextFile(texts + L"b.txt", "b");

  const std::wstring directory = row.fromLauncherFolder ? site.folder : texts;
  const std::vector<std::wstring> environment{L"TORVANE_PROBE_RECORD=" + site.record};
  // CreateProcessW takes the program from lpApplicationName when it is given, so "someword" is
  // only the first token that the launcher has to drop. The tail brings its own leading space in
  // both forms.
  Process launcher = row.startedAs == StartedAs::QuotedPath
                         ? Start(CommandLineFor(site.launcher, row.tail), directory, environment)
                         : Start(L"someword" + row.tail, directory, environment, site.launcher.c_str());
  // Exit code 0 says only that the launcher has ended. The probe may still be running, so its
  // record has to be waited for separately.
  ASSERT_EQ(launcher.Wait(), 0u);
  std::optional<ProbeRecord> record = WaitForRecord(site.record);
  ASSERT_TRUE(record) << "the probe was not started";

  std::vector<std::wstring> expected{site.mainExecutable};
  expected.insert(expected.end(), row.expected.begin(), row.expected.end());
  EXPECT_EQ(record->argv, expected);
  // argv alone cannot show how the launcher quoted: "needless" with and without quotes splits to
  // the same argument, and so do one and three spaces between arguments.
  if (row.written) {
    EXPECT_EQ(record->commandLine, CommandLineFor(site.mainExecutable, *row.written));
  }
  EXPECT_EQ(record->workingDirectory + L"\\", site.folder);
}

// 300 characters exceed MAX_PATH (260). The row that uses it three times has a tail of 905
// characters, and the quoted pair makes one argument of 601.
const std::wstring Long(300, L'x');

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, Launch,
    ::testing::Values(
        LaunchCase{.name = "NoArguments", .tail = L"", .expected = {}, .written = L""},
        LaunchCase{.name = "EmptySpacesQuotesBackslashes",
                   .tail = LR"( plain "" "with space" "say \"hi\"" C:\dir\ "C:\My Dir\\" a\\\"b "tab)"
                           L"\t"
                           LR"(in")",
                   .expected = {L"plain", L"", L"with space", LR"(say "hi")", LR"(C:\dir\)", LR"(C:\My Dir\)",
                                LR"(a\"b)", L"tab\tin"}},
        LaunchCase{.name = "JoinedBySingleSpacesAndRewritten",
                   .tail = LR"(   a.txt   ""  "b c"  "needless")",
                   .expected = {L"a.txt", L"", L"b c", L"needless"},
                   .written = LR"( a.txt "" "b c" needless)"},
        LaunchCase{
            .name = "WildcardsAreNotExpanded", .tail = L" *.txt ?.txt", .expected = {L"*.txt", L"?.txt"}},
        LaunchCase{.name = "LoneSurrogatesAndBeyondTheBmp",
                   .tail = L" \xD800 x\xDC00y \U0001F600 \"\xDBFF \u3000\" \u00A0",
                   .expected = {L"\xD800", L"x\xDC00y", L"\U0001F600", L"\xDBFF \u3000", L"\u00A0"}},
        LaunchCase{.name = "LongerThanAnyFirstBuffer",
                   .tail = L" " + Long + L" \"" + Long + L" " + Long + L"\"",
                   .expected = {Long, Long + L" " + Long}},
        LaunchCase{.name = "FolderWithSpacesAndJapanese",
                   .tail = L" a.txt",
                   .expected = {L"a.txt"},
                   .written = L" a.txt",
                   .folderName = L"T v \u65E5\u672C"},
        LaunchCase{.name = "UnderAnotherFileName",
                   .tail = L" one",
                   .expected = {L"one"},
                   .launcherName = L"Other Name.exe"},
        LaunchCase{.name = "FromTheLauncherFolderItself",
                   .tail = L" one",
                   .expected = {L"one"},
                   .fromLauncherFolder = true},
        LaunchCase{.name = "ApplicationNamedFirstTokenIsAnotherWord",
                   .tail = L" first \"second one\"",
                   .expected = {L"first", L"second one"},
                   .startedAs = StartedAs::ApplicationAndAWord}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// The probe sleeps three times as long as the launcher is allowed, so a launcher that waited for
// it would run into the time-out.
TEST(Launch, EndsWithoutWaitingForTheMainExecutable) {
  TempDir temp;
  LaunchSite site = LaunchSite::Create(temp.Path() + L"site");
  const ULONGLONG started = GetTickCount64();
  Process launcher = Start(CommandLineFor(site.launcher), temp.Path(),
                           {L"TORVANE_PROBE_RECORD=" + site.record, L"TORVANE_PROBE_SLEEP=30000"});
  ASSERT_EQ(launcher.Wait(10000), 0u);
  EXPECT_LT(GetTickCount64() - started, 10000u);
  // The probe writes its record before it sleeps, so once the record is there the probe has
  // started and has its sleep still ahead or running.
  ASSERT_TRUE(WaitForRecord(site.record));

  // The probe sleeps on after the launcher has ended.
  std::vector<DWORD> children = ChildProcessesOf(launcher.id);
  ASSERT_EQ(children.size(), 1u);
  HANDLE probe = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, children.front());
  ASSERT_NE(probe, nullptr);
  // A zero time-out only polls: WAIT_TIMEOUT means that the process has not ended.
  EXPECT_EQ(WaitForSingleObject(probe, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(probe, 0);
  // TerminateProcess returns before the process is gone. Until it is, its executable and working
  // directory stay in use, and `temp` could not remove them at the end of the test.
  WaitForSingleObject(probe, 5000);
  CloseHandle(probe);
}

struct ModulesCase {
  const char* name;
  bool withMain;
  DWORD exitCode;
  bool loadsUser32;
};

void PrintTo(const ModulesCase& row, std::ostream* out) { *out << row.name; }

class LoadedModules : public ::testing::TestWithParam<ModulesCase> {};

// user32 comes in only with a dialog: a launch that succeeds never maps it (nor gdi32).
TEST_P(LoadedModules, User32OnlyWhenADialogIsDue) {
  const ModulesCase& row = GetParam();
  TempDir temp;
  LaunchSite site = LaunchSite::Create(temp.Path() + L"site", L"Torvane.exe", row.withMain);
  // The callback presses OK on a box that appears, since the launcher would otherwise stay in it
  // and never reach its exit code. The row without a dialog does not depend on it.
  DebuggedRun run = RunUnderDebugger(CommandLineFor(site.launcher), {L"TORVANE_PROBE_RECORD=" + site.record},
                                     [](HWND box) { Dismiss(box, Dismissal::OkButton); });
  ASSERT_EQ(run.exitCode, row.exitCode);
  // The match is exact, case included, so the names asked for must be spelled as the run lists
  // them.
  auto loaded = [&run](const wchar_t* name) {
    return std::find(run.modules.begin(), run.modules.end(), name) != run.modules.end();
  };
  // Guards the checks for absence below, which an empty module list would pass without proving
  // anything.
  ASSERT_TRUE(loaded(L"kernel32.dll")) << "the debugger saw no DLL load at all";
  EXPECT_EQ(loaded(L"user32.dll"), row.loadsUser32);
  // The record proves that the launch went through to the probe, so user32 is not missing merely
  // because the launcher stopped early.
  if (!row.loadsUser32) {
    EXPECT_FALSE(loaded(L"gdi32.dll"));
    EXPECT_TRUE(WaitForRecord(site.record)) << "the launch did not succeed";
  }
}

// Without the main executable the launcher shows its not-found box and ends with 1, which gives
// the contrast: the same lookup must then find user32.
INSTANTIATE_TEST_SUITE_P(UnderADebugger, LoadedModules,
                         ::testing::Values(ModulesCase{"SuccessfulLaunch", true, 0, false},
                                           ModulesCase{"NotFoundDialog", false, 1, true}),
                         [](const ::testing::TestParamInfo<ModulesCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace TorvaneTest
