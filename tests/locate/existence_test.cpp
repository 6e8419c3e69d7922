// The existence check against real files and folders under Wine. The spy only watches here: every
// call goes on to Windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_system_spy.h"
#include "harness.h"
#include "locate.h"

namespace TorvaneLauncher {
namespace {

using TorvaneTest::CreateFolders;
using TorvaneTest::FileSystemSpy;
using TorvaneTest::TempDir;
using TorvaneTest::WriteTextFile;
using Log = std::vector<std::wstring>;

const std::wstring ExtendedPrefix = LR"(\\?\)";

std::wstring MainExecutableBelow(const std::wstring& folder) {
  return Combine(folder, L"data", L"bin", L"Torvane.exe");
}

// A void helper, because ASSERT_TRUE returns without a value. A failure marks the test as failed
// but leaves only this function, so the calling test body runs on.
void SetAttributesOrFail(const std::wstring& path, DWORD attributes) {
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes)) << ::GetLastError();
}

enum class Layout : std::uint8_t {
  File,
  HiddenFile,
  ReadOnlyFile,
  HiddenSystemReadOnlyFile,
  FileInOtherLetterCase,
  NoFile,
  NoBinFolder,
  NoDataFolder,
  FolderNamedTorvaneExe,
};

// The two flags are separate because the answer can be no for two reasons: the attribute query
// fails, or it succeeds and reports a folder. Only the FolderNamedTorvaneExe row has both flags
// false.
struct LayoutCase {
  const char* name;
  Layout layout;
  bool present;
  bool attributeQueryFails;  // no fallback follows it
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, AreAnsweredAsTheFileSystemHasThem) {
  const LayoutCase& row = GetParam();
  const TempDir temp;
  const std::wstring folder = temp.Path();
  const std::wstring main = MainExecutableBelow(folder);
  const std::wstring bin = folder + LR"(data\bin)";
  switch (row.layout) {
    case Layout::File:
    case Layout::HiddenFile:
    case Layout::ReadOnlyFile:
    case Layout::HiddenSystemReadOnlyFile:
      CreateFolders(bin);
      WriteTextFile(main, "MZ");
      break;
    case Layout::FileInOtherLetterCase:
      CreateFolders(bin);
      WriteTextFile(bin + LR"(\TORVANE.EXE)", "MZ");
      break;
    case Layout::NoFile:
      CreateFolders(bin);
      // The bin folder exists and holds a file whose name merely begins with Torvane.exe, so a
      // match on the beginning of the name would give the wrong answer.
      WriteTextFile(bin + LR"(\Torvane.exe.old)", "MZ");
      break;
    case Layout::NoBinFolder:
      CreateFolders(folder + L"data");
      break;
    case Layout::NoDataFolder:
      CreateFolders(folder + L"bin");
      break;
    case Layout::FolderNamedTorvaneExe:
      CreateFolders(main);
      break;
  }
  // Attributes come after the content, since Windows refuses to open a read-only file for writing.
  if (row.layout == Layout::HiddenFile) {
    SetAttributesOrFail(main, FILE_ATTRIBUTE_HIDDEN);
  } else if (row.layout == Layout::ReadOnlyFile) {
    SetAttributesOrFail(main, FILE_ATTRIBUTE_READONLY);
  } else if (row.layout == Layout::HiddenSystemReadOnlyFile) {
    SetAttributesOrFail(main, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  }
  // Read before the check runs, because the check is expected to put this mode back: it has to be
  // both the thread's mode afterwards and the number in the last log line.
  const UINT modeBefore = ::GetThreadErrorMode();

  bool present = false;
  Log log;
  {
    // The block limits the spy to the one call under test. Its log goes with it, so the lines are
    // copied out before the spy is destroyed.
    const FileSystemSpy spy;
    present = IsFilePresent(main);
    log = spy.log;
  }

  EXPECT_EQ(present, row.present);
  EXPECT_EQ(::GetThreadErrorMode(), modeBefore);
  // The attribute query alone decides: a missing file or folder gets no directory lookup.
  EXPECT_EQ(log,
            (Log{L"full " + main, L"mode 1", L"attributes " + main, L"mode " + std::to_wstring(modeBefore)}));
  // The log shows that the attributes were asked for but not what Windows answered. This asks
  // again directly, without the spy, to prove that the row's layout really makes the query fail.
  if (row.attributeQueryFails) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_FALSE(::GetFileAttributesExW(main.c_str(), GetFileExInfoStandard, &data));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Layouts,
    ::testing::Values(LayoutCase{"PresentFile", Layout::File, true, false},
                      LayoutCase{"HiddenFile", Layout::HiddenFile, true, false},
                      LayoutCase{"ReadOnlyFile", Layout::ReadOnlyFile, true, false},
                      LayoutCase{"HiddenSystemReadOnlyFile", Layout::HiddenSystemReadOnlyFile, true, false},
                      LayoutCase{"FileInOtherLetterCase", Layout::FileInOtherLetterCase, true, false},
                      LayoutCase{"NoFile", Layout::NoFile, false, true},
                      LayoutCase{"NoBinFolder", Layout::NoBinFolder, false, true},
                      LayoutCase{"NoDataFolder", Layout::NoDataFolder, false, true},
                      LayoutCase{"FolderNamedTorvaneExe", Layout::FolderNamedTorvaneExe, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeepCase {
  const char* name;
  // Counted without the closing NUL: 259 characters are the most that fit a buffer of MAX_PATH,
  // which is 260.
  std::size_t length;  // of the main executable path
  bool withFile;
};

class DeepFolders : public ::testing::TestWithParam<DeepCase> {};

// A launcher folder padded with folders of 'd' so that data\bin\Torvane.exe below it is exactly
// `length` characters long; made through the extended prefix, which no length limit applies to.
TEST_P(DeepFolders, AreQueriedWithTheExtendedPrefixFromTheShortPathLimitOn) {
  const DeepCase& row = GetParam();
  const TempDir temp;
  const std::size_t tail = std::wstring(LR"(\data\bin\Torvane.exe)").size();
  // Keeps the unsigned subtraction below from wrapping and leaves at least one character of
  // padding.
  ASSERT_GT(row.length, temp.Path().size() + tail);
  std::wstring folder = temp.Path();
  const std::size_t padding = row.length - temp.Path().size() - tail;
  for (std::size_t i = 0; i < padding; ++i) {
    // With a temp path of 30 characters and a length of 260, the padding is 260 - 30 - 21 = 209:
    // 119 times 'd', a backslash, then 89 times 'd'. The second condition keeps the last character
    // a 'd', as the backslash appended after the loop would otherwise double it.
    folder += (i % 120 == 119 && i + 1 < padding) ? L'\\' : L'd';
  }
  folder += L'\\';
  const std::wstring main = MainExecutableBelow(folder);
  ASSERT_EQ(main.size(), row.length);
  CreateFolders(ExtendedPrefix + folder + LR"(data\bin)");
  if (row.withFile) {
    WriteTextFile(ExtendedPrefix + main, "MZ");
  }

  const FileSystemSpy spy;
  EXPECT_EQ(IsFilePresent(main), row.withFile);
  // Comparing whole lists also demands exactly one query. At 259 the path goes out as it came; at
  // 260, the first length not below MAX_PATH, it carries the prefix.
  EXPECT_EQ(spy.Lines(L"attributes"), Log{row.length < MAX_PATH ? main : ExtendedPrefix + main});
}

INSTANTIATE_TEST_SUITE_P(Lengths, DeepFolders,
                         ::testing::Values(DeepCase{"Path259", 259, true}, DeepCase{"Path260", 260, true},
                                           DeepCase{"LauncherFolderBeyond260", 400, true},
                                           DeepCase{"LauncherFolderBeyond260WithoutFile", 400, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TildeCase {
  const char* name;
  bool shortName;  // the folder is reached through its 8.3 name; else its own name holds a tilde
  bool withFile;
};

class TildeFolders : public ::testing::TestWithParam<TildeCase> {};

TEST_P(TildeFolders, AreAnsweredAsTheirLongForm) {
  const TildeCase& row = GetParam();
  const TempDir temp;
  std::wstring folder;
  if (row.shortName) {
    const std::wstring longFolder = temp.Path() + L"Long Folder Name For Launcher";
    CreateFolders(longFolder);
    wchar_t shortFolder[MAX_PATH];
    const DWORD length = ::GetShortPathNameW(longFolder.c_str(), shortFolder, MAX_PATH);
    ASSERT_GT(length, 0U) << ::GetLastError();
    folder.assign(shortFolder, length);
    // Where no short name exists, Windows can return the long path itself. Without a tilde the row
    // would not test what its name says, so it is skipped rather than failed.
    if (folder.find(L'~') == std::wstring::npos) {
      GTEST_SKIP() << "this file system gives no 8.3 name for a long folder name";
    }
    folder += L'\\';
  } else {
    folder = temp.Path() + LR"(a~b\)";
  }
  CreateFolders(folder + LR"(data\bin)");
  const std::wstring main = MainExecutableBelow(folder);
  if (row.withFile) {
    WriteTextFile(main, "MZ");
  }

  const FileSystemSpy spy;
  EXPECT_EQ(IsFilePresent(main), row.withFile);
  // The long form is sought for the whole path first, with the path as it came.
  const Log queries = spy.Lines(L"long");
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries.front(), ExtendedPrefix + main);
  // How many long form queries are made is left open, but the attributes are asked for once,
  // whether or not the file exists.
  EXPECT_EQ(spy.Lines(L"attributes").size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Names, TildeFolders,
                         ::testing::Values(TildeCase{"ShortNameWithFile", true, true},
                                           TildeCase{"ShortNameWithoutFile", true, false},
                                           TildeCase{"TildeInALongNameWithFile", false, true},
                                           TildeCase{"TildeInALongNameWithoutFile", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace TorvaneLauncher
