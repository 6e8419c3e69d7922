// The harness itself: the probe reports what it was started with.

#include <gtest/gtest.h>

#include "harness.h"

namespace TorvaneTest {
namespace {

TEST(Harness, ProbeRecordsItsCommandLineArgvAndDirectory) {
  TempDir temp;
  LaunchSite site = LaunchSite::Create(temp.Path() + L"site");
  // The probe runs directly here, with no launcher between. The tail's closing pair of quotes must
  // come back as an empty fourth entry in argv.
  std::wstring line = CommandLineFor(site.mainExecutable, L" one \"two three\" \"\"");
  Process probe = Start(line, temp.Path(), {L"TORVANE_PROBE_RECORD=" + site.record});
  ASSERT_EQ(probe.Wait(), 0u);
  auto record = WaitForRecord(site.record);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->commandLine, line);
  EXPECT_EQ(record->argv, (std::vector<std::wstring>{site.mainExecutable, L"one", L"two three", L""}));
  // Path() ends with a backslash, which the recorded directory lacks below a root.
  EXPECT_EQ(record->workingDirectory + L"\\", temp.Path());
}

}  // namespace
}  // namespace TorvaneTest
