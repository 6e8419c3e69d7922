// The existence check where Wine cannot make the condition: scripted answers of the attribute
// query, its fallback, GetFullPathNameW and GetLongPathNameW, and a scripted thread error mode.
// GetFullPathNameW stays Windows' own unless a row scripts it.

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "file_system_spy.h"
#include "locate.h"

namespace TorvaneLauncher {
namespace {

using TorvaneTest::FakeFindHandle;
using TorvaneTest::FileSystemScript;
using TorvaneTest::FileSystemSpy;
using TorvaneTest::PreviousThreadMode;
using Log = std::vector<std::wstring>;

// Without a tilde in it, this path leads to no GetLongPathNameW entry in any expected log below.
const std::wstring MainPath = LR"(C:\Tools\data\bin\Torvane.exe)";
const std::wstring SetMode = L"mode 1";  // SEM_FAILCRITICALERRORS alone
const std::wstring RestoreMode = L"mode " + std::to_wstring(PreviousThreadMode);
// The log writes a handle as a decimal number, so the expected line has to be built from the same
// cast.
const std::wstring CloseFake = L"close " + std::to_wstring(reinterpret_cast<INT_PTR>(FakeFindHandle));

// The common start of every test here: attribute query, lookup and error mode are scripted, while
// the long path query is left for the tests that set scriptLongPaths. Each test fills in its own
// answers before it builds the spy.
FileSystemScript Scripted() {
  FileSystemScript script;
  script.scriptAttributes = true;
  script.scriptFind = true;
  script.scriptMode = true;
  return script;
}

// `head` followed by as many 'x' as make `length` characters, then \Torvane.exe.
std::wstring PathOfLength(const std::wstring& head, std::size_t length) {
  const std::wstring tail = L"\\Torvane.exe";
  return head + std::wstring(length - head.size() - tail.size(), L'x') + tail;
}

// One scripted run and its expected answer. The defaults describe a failed query, a failed lookup
// and no file, so a row names only what differs from that.
struct OutcomeCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its suite.
  const char* name;
  std::optional<DWORD> attributes = std::nullopt;  // the attribute query succeeds with these
  DWORD attributesError = 0;                       // else it fails with this code
  HANDLE findHandle = INVALID_HANDLE_VALUE;
  DWORD findAttributes = 0;
  DWORD findError = 0;
  bool present = false;
  // Adds the find line to the expected log, so a wrong value fails the test even when `present` is
  // right.
  bool fallback = false;  // FindFirstFileExW is called
};

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {};

// Builds the whole expected log in call order and compares it at once, so a missing, extra or
// swapped call fails as surely as a wrong answer.
TEST_P(Outcomes, AnswerAndRestoreTheErrorModeAfterTheLastQuery) {
  const OutcomeCase& row = GetParam();
  FileSystemScript script = Scripted();
  script.attributes = row.attributes;
  script.attributesError = row.attributesError;
  script.findHandle = row.findHandle;
  script.findAttributes = row.findAttributes;
  script.findError = row.findError;
  FileSystemSpy spy(script);

  EXPECT_EQ(IsFilePresent(MainPath), row.present);

  // The full path is worked out before the error mode is touched; only the file queries run under
  // the changed mode.
  Log expected = {L"full " + MainPath, SetMode, L"attributes " + MainPath};
  if (row.fallback) {
    expected.push_back(L"find " + MainPath);
    // Only a real find handle is closed; INVALID_HANDLE_VALUE and 0 never reach FindClose.
    if (row.findHandle == FakeFindHandle) {
      expected.push_back(CloseFake);
    }
  }
  // The restore comes after the lookup and after its handle is closed, in the fallback rows as in
  // the plain ones.
  expected.push_back(RestoreMode);
  EXPECT_EQ(spy.log, expected);
  // The log shows that the restoring call was made; this shows the mode the thread is left with.
  EXPECT_EQ(spy.threadMode, PreviousThreadMode);
}

// A query that succeeds settles the answer, so no row here has a fallback. The directory bit alone
// decides: a reparse point without it is a file, and with it a folder. INVALID_FILE_ATTRIBUTES is
// 0xFFFFFFFF, which has that bit set, so it is no file and also brings no lookup.
INSTANTIATE_TEST_SUITE_P(
    AttributeQuery, Outcomes,
    ::testing::Values(
        OutcomeCase{.name = "File", .attributes = FILE_ATTRIBUTE_ARCHIVE, .present = true},
        OutcomeCase{.name = "NormalFile", .attributes = FILE_ATTRIBUTE_NORMAL, .present = true},
        OutcomeCase{.name = "HiddenSystemReadOnlyFile",
                    .attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY,
                    .present = true},
        OutcomeCase{.name = "ReparsePointFile", .attributes = FILE_ATTRIBUTE_REPARSE_POINT, .present = true},
        OutcomeCase{.name = "Folder", .attributes = FILE_ATTRIBUTE_DIRECTORY},
        OutcomeCase{.name = "FolderLink",
                    .attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        OutcomeCase{.name = "InvalidAttributeWord", .attributes = INVALID_FILE_ATTRIBUTES}),
    [](const auto& info) { return std::string(info.param.name); });

// When the query fails with one of these codes, the directory listing is asked and its attributes
// decide, again by the directory bit. Both INVALID_HANDLE_VALUE and a null handle count as a
// failed lookup. An attribute error of 0 still leads to the lookup, so a failure without a code is
// not taken for a missing file.
INSTANTIATE_TEST_SUITE_P(Fallback, Outcomes,
                         ::testing::Values(OutcomeCase{.name = "AccessDeniedFileListed",
                                                       .attributesError = ERROR_ACCESS_DENIED,
                                                       .findHandle = FakeFindHandle,
                                                       .findAttributes = FILE_ATTRIBUTE_ARCHIVE,
                                                       .present = true,
                                                       .fallback = true},
                                           OutcomeCase{.name = "SharingViolationFileListed",
                                                       .attributesError = ERROR_SHARING_VIOLATION,
                                                       .findHandle = FakeFindHandle,
                                                       .findAttributes = FILE_ATTRIBUTE_READONLY |
                                                                         FILE_ATTRIBUTE_HIDDEN,
                                                       .present = true,
                                                       .fallback = true},
                                           OutcomeCase{.name = "AccessDeniedFolderListed",
                                                       .attributesError = ERROR_ACCESS_DENIED,
                                                       .findHandle = FakeFindHandle,
                                                       .findAttributes = FILE_ATTRIBUTE_DIRECTORY,
                                                       .fallback = true},
                                           OutcomeCase{.name = "AccessDeniedListingDenied",
                                                       .attributesError = ERROR_ACCESS_DENIED,
                                                       .findHandle = INVALID_HANDLE_VALUE,
                                                       .findError = ERROR_ACCESS_DENIED,
                                                       .fallback = true},
                                           OutcomeCase{.name = "SharingViolationFindGivesZero",
                                                       .attributesError = ERROR_SHARING_VIOLATION,
                                                       .findHandle = nullptr,
                                                       .findError = ERROR_FILE_NOT_FOUND,
                                                       .fallback = true},
                                           // A failed lookup is no file even when it leaves no error code.
                                           OutcomeCase{.name = "FindFailsWithoutErrorCode",
                                                       .attributesError = ERROR_ACCESS_DENIED,
                                                       .findHandle = INVALID_HANDLE_VALUE,
                                                       .findError = 0,
                                                       .fallback = true},
                                           OutcomeCase{.name = "AttributeQueryFailsWithoutErrorCode",
                                                       .attributesError = 0,
                                                       .findHandle = FakeFindHandle,
                                                       .findAttributes = FILE_ATTRIBUTE_ARCHIVE,
                                                       .present = true,
                                                       .fallback = true},
                                           OutcomeCase{.name = "OtherErrorFileListed",
                                                       .attributesError = ERROR_GEN_FAILURE,
                                                       .findHandle = FakeFindHandle,
                                                       .findAttributes = FILE_ATTRIBUTE_ARCHIVE,
                                                       .present = true,
                                                       .fallback = true}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnreachableErrors : public ::testing::TestWithParam<DWORD> {};

TEST_P(UnreachableErrors, AnswerFalseWithoutFallback) {
  FileSystemScript script = Scripted();
  // `attributes` stays empty, so the query fails with this code.
  script.attributesError = GetParam();
  // A lookup, were it made, would find a file.
  script.findHandle = FakeFindHandle;
  script.findAttributes = FILE_ATTRIBUTE_ARCHIVE;
  FileSystemSpy spy(script);

  EXPECT_FALSE(IsFilePresent(MainPath));
  // The exact log rules out a find line and shows that the early answer restores the mode too.
  EXPECT_EQ(spy.log, (Log{L"full " + MainPath, SetMode, L"attributes " + MainPath, RestoreMode}));
}

// These codes say that nothing is there, that the drive or network cannot be reached, or that the
// name is malformed. ERROR_NETWORK_ACCESS_DENIED belongs here, while plain ERROR_ACCESS_DENIED
// goes to the lookup. The code is also the test's name, so listing one twice gives a duplicate
// name, which gtest refuses.
INSTANTIATE_TEST_SUITE_P(Codes, UnreachableErrors,
                         ::testing::Values(ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_HANDLE,
                                           ERROR_NOT_READY, ERROR_BAD_NETPATH, ERROR_NETNAME_DELETED,
                                           ERROR_NETWORK_ACCESS_DENIED, ERROR_BAD_NET_NAME,
                                           ERROR_INVALID_PARAMETER, ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
                                           ERROR_FILENAME_EXCED_RANGE, ERROR_NETWORK_UNREACHABLE),
                         [](const auto& info) { return std::to_string(info.param); });

// `path` is what the caller passes and `queryPath` what both the attribute query and the lookup
// must be given.
struct QueryPathCase {
  const char* name;
  std::wstring path;
  std::wstring queryPath;
  bool fullPathCalled = true;
};

class QueryPaths : public ::testing::TestWithParam<QueryPathCase> {};

TEST_P(QueryPaths, CarryTheExtendedPrefixFromTheShortPathLimitOn) {
  const QueryPathCase& row = GetParam();
  FileSystemScript script = Scripted();
  // A sharing violation leads on to the lookup, so a single run shows the path given to both
  // queries.
  script.attributesError = ERROR_SHARING_VIOLATION;
  script.findHandle = FakeFindHandle;
  script.findAttributes = FILE_ATTRIBUTE_ARCHIVE;
  FileSystemSpy spy(script);

  EXPECT_TRUE(IsFilePresent(row.path));
  // GetFullPathNameW is asked again with a larger buffer for a long path.
  const Log full = spy.Lines(L"full");
  // Checks only whether the call was made, since the number of calls depends on the path's length.
  EXPECT_EQ(full.empty(), !row.fullPathCalled);
  // Every logged call must carry the caller's path unchanged. With no calls both sides are 0, so
  // the extended rows pass as well.
  EXPECT_EQ(std::count(full.begin(), full.end(), row.path), std::ssize(full));
  // Comparing with a list of one entry also proves that the query was made exactly once.
  EXPECT_EQ(spy.Lines(L"attributes"), Log{row.queryPath});
  EXPECT_EQ(spy.Lines(L"find"), Log{row.queryPath});
  // None of these paths holds a tilde, so no long form is sought.
  EXPECT_TRUE(spy.Lines(L"long").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, QueryPaths,
    ::testing::Values(QueryPathCase{"Drive259", PathOfLength(LR"(C:\Tools\)", 259),
                                    PathOfLength(LR"(C:\Tools\)", 259)},
                      QueryPathCase{"Drive260", PathOfLength(LR"(C:\Tools\)", 260),
                                    LR"(\\?\)" + PathOfLength(LR"(C:\Tools\)", 260)},
                      QueryPathCase{"Unc259", PathOfLength(LR"(\\server\share\)", 259),
                                    PathOfLength(LR"(\\server\share\)", 259)},
                      QueryPathCase{"Unc260", PathOfLength(LR"(\\server\share\)", 260),
                                    LR"(\\?\UNC\)" + PathOfLength(LR"(server\share\)", 258)},
                      QueryPathCase{"Device300", PathOfLength(LR"(\\.\C:\Tools\)", 300),
                                    PathOfLength(LR"(\\.\C:\Tools\)", 300)},
                      // The extended form is its own full path: no GetFullPathNameW, no further prefix.
                      QueryPathCase{"Extended300", PathOfLength(LR"(\\?\C:\Apps\)", 300),
                                    PathOfLength(LR"(\\?\C:\Apps\)", 300), false},
                      QueryPathCase{"ExtendedUnc300", PathOfLength(LR"(\\?\UNC\server\share\)", 300),
                                    PathOfLength(LR"(\\?\UNC\server\share\)", 300), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LongFormCase {
  const char* name;
  std::wstring path;
  std::map<std::wstring, std::wstring> longForms;  // the queries that GetLongPathNameW answers
  // ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND move the search on to the parent folder. With
  // ERROR_ACCESS_DENIED it stops at the first query and the path stays as given, even though that
  // row has an answer ready for the folder.
  DWORD missError;                                 // for every other query
  // In call order, without the word the log puts in front. An entry appears twice where the first
  // buffer was too small and the same query is repeated.
  Log queries;
  std::wstring queryPath;  // what the attribute query is given
  bool fullPathCalled = true;
};

class LongForms : public ::testing::TestWithParam<LongFormCase> {};

// Each row checks two things in one log: which prefixes of the path are asked, in what order, and
// what path comes out for the attribute query.
TEST_P(LongForms, AreSoughtComponentByComponentBeforeTheErrorModeChanges) {
  const LongFormCase& row = GetParam();
  FileSystemScript script = Scripted();
  script.scriptLongPaths = true;
  script.longForms = row.longForms;
  script.longMissError = row.missError;
  // The attribute query succeeds, so no lookup line can follow and the log ends with the restored
  // mode.
  script.attributes = FILE_ATTRIBUTE_ARCHIVE;
  FileSystemSpy spy(script);

  EXPECT_TRUE(IsFilePresent(row.path));

  Log expected;
  if (row.fullPathCalled) {
    expected.push_back(L"full " + row.path);
  }
  for (const std::wstring& query : row.queries) {
    expected.push_back(L"long " + query);
  }
  // The long queries stand between the full path and the change of mode, so a search moved inside
  // the changed mode would fail here.
  expected.insert(expected.end(), {SetMode, L"attributes " + row.queryPath, RestoreMode});
  EXPECT_EQ(spy.log, expected);
}

// Longer by itself than MAX_PATH, so a long form that contains it cannot fit the first buffer.
const std::wstring LongName(300, L'L');

// The whole path is asked first, then one component is cut per miss, and the cut part is put back
// behind the answer. In the second row three cuts lead to \\?\C:\PROGRA~1\Tools; its long form
// plus \data\bin\Torvane.exe, without the prefix, is the result. The search ends before the drive
// root or the share itself. The prefix turns back into the path's own start, C:, \\server or \\.\,
// but stays when the result is too long, as in the row of 7 + 300 + 21 = 328 characters.
INSTANTIATE_TEST_SUITE_P(
    Queries, LongForms,
    ::testing::Values(
        LongFormCase{"MissingFileTakesTheLongFormOfItsFolder",
                     LR"(C:\PROGRA~1\Tools\data\bin\Torvane.exe)",
                     {{LR"(\\?\C:\PROGRA~1\Tools\data\bin)", LR"(\\?\C:\Program Files\Tools\data\bin)"}},
                     ERROR_FILE_NOT_FOUND,
                     {LR"(\\?\C:\PROGRA~1\Tools\data\bin\Torvane.exe)", LR"(\\?\C:\PROGRA~1\Tools\data\bin)"},
                     LR"(C:\Program Files\Tools\data\bin\Torvane.exe)"},
        LongFormCase{"MissingFoldersCutOneAtATime",
                     LR"(C:\PROGRA~1\Tools\data\bin\Torvane.exe)",
                     {{LR"(\\?\C:\PROGRA~1\Tools)", LR"(\\?\C:\Program Files\Tools)"}},
                     ERROR_PATH_NOT_FOUND,
                     {LR"(\\?\C:\PROGRA~1\Tools\data\bin\Torvane.exe)", LR"(\\?\C:\PROGRA~1\Tools\data\bin)",
                      LR"(\\?\C:\PROGRA~1\Tools\data)", LR"(\\?\C:\PROGRA~1\Tools)"},
                     LR"(C:\Program Files\Tools\data\bin\Torvane.exe)"},
        LongFormCase{"NothingFoundStopsBeforeTheDriveRoot",
                     LR"(C:\PROGRA~1\data\bin\Torvane.exe)",
                     {},
                     ERROR_FILE_NOT_FOUND,
                     {LR"(\\?\C:\PROGRA~1\data\bin\Torvane.exe)", LR"(\\?\C:\PROGRA~1\data\bin)",
                      LR"(\\?\C:\PROGRA~1\data)", LR"(\\?\C:\PROGRA~1)"},
                     LR"(C:\PROGRA~1\data\bin\Torvane.exe)"},
        LongFormCase{"NothingFoundStopsBeforeTheShare",
                     LR"(\\server\share\A~1\bin\Torvane.exe)",
                     {},
                     ERROR_PATH_NOT_FOUND,
                     {LR"(\\?\UNC\server\share\A~1\bin\Torvane.exe)", LR"(\\?\UNC\server\share\A~1\bin)",
                      LR"(\\?\UNC\server\share\A~1)"},
                     LR"(\\server\share\A~1\bin\Torvane.exe)"},
        LongFormCase{"FileInTheShareRootIsTheShortestQuery",
                     LR"(\\server\share\Torvan~1.exe)",
                     {},
                     ERROR_FILE_NOT_FOUND,
                     {LR"(\\?\UNC\server\share\Torvan~1.exe)"},
                     LR"(\\server\share\Torvan~1.exe)"},
        LongFormCase{
            "ShareTurnsBackIntoTwoBackslashes",
            LR"(\\server\share\LONGFO~1\data\bin\Torvane.exe)",
            {{LR"(\\?\UNC\server\share\LONGFO~1\data\bin)", LR"(\\?\UNC\server\share\Long Folder\data\bin)"}},
            ERROR_FILE_NOT_FOUND,
            {LR"(\\?\UNC\server\share\LONGFO~1\data\bin\Torvane.exe)",
             LR"(\\?\UNC\server\share\LONGFO~1\data\bin)"},
            LR"(\\server\share\Long Folder\data\bin\Torvane.exe)"},
        LongFormCase{"DevicePathGetsItsPeriodBack",
                     LR"(\\.\C:\A~1\data\bin\Torvane.exe)",
                     {{LR"(\\?\C:\A~1\data\bin\Torvane.exe)", LR"(\\?\C:\Abc\data\bin\Torvane.exe)"}},
                     ERROR_FILE_NOT_FOUND,
                     {LR"(\\?\C:\A~1\data\bin\Torvane.exe)"},
                     LR"(\\.\C:\Abc\data\bin\Torvane.exe)"},
        LongFormCase{"OtherErrorGivesUpAtOnce",
                     LR"(C:\PROGRA~1\Tools\data\bin\Torvane.exe)",
                     {{LR"(\\?\C:\PROGRA~1\Tools\data\bin)", LR"(\\?\C:\Program Files\Tools\data\bin)"}},
                     ERROR_ACCESS_DENIED,
                     {LR"(\\?\C:\PROGRA~1\Tools\data\bin\Torvane.exe)"},
                     LR"(C:\PROGRA~1\Tools\data\bin\Torvane.exe)"},
        LongFormCase{
            "LongFormBeyondTheBufferComesWhole",
            LR"(C:\A~1\data\bin\Torvane.exe)",
            {{LR"(\\?\C:\A~1\data\bin\Torvane.exe)", LR"(\\?\C:\)" + LongName + LR"(\data\bin\Torvane.exe)"}},
            ERROR_FILE_NOT_FOUND,
            {LR"(\\?\C:\A~1\data\bin\Torvane.exe)", LR"(\\?\C:\A~1\data\bin\Torvane.exe)"},
            LR"(\\?\C:\)" + LongName + LR"(\data\bin\Torvane.exe)"},
        LongFormCase{"ExtendedFormIsTakenAsItIs",
                     LR"(\\?\C:\PROGRA~1\data\bin\Torvane.exe)",
                     {},
                     ERROR_FILE_NOT_FOUND,
                     {},
                     LR"(\\?\C:\PROGRA~1\data\bin\Torvane.exe)",
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks at the buffer sizes themselves, where the row with the overlong form above sees only the
// repeated query and its result.
TEST(LongFormBuffer, GrowsToTheSizeGetLongPathNameWNames) {
  FileSystemScript script = Scripted();
  script.scriptLongPaths = true;
  const std::wstring longForm = LR"(\\?\C:\)" + LongName + LR"(\Torvane.exe)";
  script.longForms = {{LR"(\\?\C:\A~1\Torvane.exe)", longForm}};
  script.attributes = FILE_ATTRIBUTE_ARCHIVE;
  FileSystemSpy spy(script);

  EXPECT_TRUE(IsFilePresent(LR"(C:\A~1\Torvane.exe)"));
  // An ASSERT, because the lines below index into the list and must not run when it is shorter.
  ASSERT_EQ(spy.longPathBufferSizes.size(), 2U);
  EXPECT_EQ(spy.longPathBufferSizes[0], DWORD{MAX_PATH});
  // The long form has 7 + 300 + 12 = 319 characters, so the second buffer must hold at least 320
  // with the terminator. A larger one is accepted.
  EXPECT_GE(spy.longPathBufferSizes[1], longForm.size() + 1);
}

class FullPathFailures : public ::testing::TestWithParam<DWORD> {};

// ERROR_OPERATION_ABORTED (995) included: it is answered like every other failure.
TEST_P(FullPathFailures, AnswerFalseWithoutAnyQuery) {
  FileSystemScript script = Scripted();
  script.fullPathError = GetParam();
  // The attribute query would report a file, so a false answer can come only from the failed full
  // path.
  script.attributes = FILE_ATTRIBUTE_ARCHIVE;
  FileSystemSpy spy(script);

  EXPECT_FALSE(IsFilePresent(MainPath));
  // No mode line at all: the failure comes before the error mode is changed, so there is nothing
  // to restore.
  EXPECT_EQ(spy.log, Log{L"full " + MainPath});
}

// The 0 stands for a failure that leaves no error code; it must be answered false like the others
// and not be taken for success.
INSTANTIATE_TEST_SUITE_P(Codes, FullPathFailures,
                         ::testing::Values(ERROR_OPERATION_ABORTED, ERROR_ACCESS_DENIED, ERROR_INVALID_NAME,
                                           ERROR_NOT_ENOUGH_MEMORY, DWORD{0}),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(FullPathBuffer, GrowsToTheSizeGetFullPathNameWNames) {
  FileSystemScript script = Scripted();
  const std::wstring full = PathOfLength(LR"(C:\Tools\)", 600);
  // The scripted text is the answer whatever path is asked for, so the short path passed below
  // stands in for a long one.
  script.fullPathText = full;
  script.attributes = FILE_ATTRIBUTE_ARCHIVE;
  FileSystemSpy spy(script);

  EXPECT_TRUE(IsFilePresent(LR"(C:\Tools\..\Tools\data\bin\Torvane.exe)"));
  ASSERT_EQ(spy.fullPathBufferSizes.size(), 2U);
  EXPECT_EQ(spy.fullPathBufferSizes[0], DWORD{MAX_PATH});
  // 600 characters and the terminator: at least 601.
  EXPECT_GE(spy.fullPathBufferSizes[1], full.size() + 1);
  // The query gets the text that GetFullPathNameW gave and not the caller's path. The length that
  // decides on the prefix is also that of the full path, 600, and not of the short input.
  EXPECT_EQ(spy.Lines(L"attributes"), Log{LR"(\\?\)" + full});
}

// `log` tells how far the check gets: empty when the path is refused outright, one full line when
// it is refused only after GetFullPathNameW has been asked.
struct RejectedPathCase {
  const char* name;
  std::wstring path;
  Log log;
};

class RejectedPaths : public ::testing::TestWithParam<RejectedPathCase> {};

TEST_P(RejectedPaths, AreAnsweredFalseBeforeAnyQuery) {
  FileSystemScript script = Scripted();
  // A file is on offer, so a path that slipped through would be answered true.
  script.attributes = FILE_ATTRIBUTE_ARCHIVE;
  FileSystemSpy spy(script);

  EXPECT_FALSE(IsFilePresent(GetParam().path));
  EXPECT_EQ(spy.log, GetParam().log);
}

// The path with a NUL has 29 characters, the NUL and .txt, 34 in all. The count must be given,
// because a string built from the literal alone would end at the NUL and be a valid path. The rows
// ending in a separator are refused after the full path is known, with the mode still untouched.
INSTANTIATE_TEST_SUITE_P(
    Paths, RejectedPaths,
    ::testing::Values(
        RejectedPathCase{"Empty", L"", {}}, RejectedPathCase{"BlanksOnly", L"   ", {}},
        RejectedPathCase{"EmbeddedNul", std::wstring(L"C:\\Tools\\data\\bin\\Torvane.exe\0.txt", 34), {}},
        RejectedPathCase{"EndsWithBackslash", LR"(C:\Tools\data\bin\)", {LR"(full C:\Tools\data\bin\)"}},
        RejectedPathCase{"EndsWithSlash", LR"(C:\Tools\data\bin/)", {LR"(full C:\Tools\data\bin/)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A mode that was never set has no previous value to go back to, so the log must end without a
// restore line. The check itself goes on and still finds the file.
TEST(ErrorMode, ThatCannotBeSetIsLeftAlone) {
  FileSystemScript script = Scripted();
  script.modeFails = true;
  script.attributes = FILE_ATTRIBUTE_ARCHIVE;
  FileSystemSpy spy(script);

  EXPECT_TRUE(IsFilePresent(MainPath));
  EXPECT_EQ(spy.log, (Log{L"full " + MainPath, SetMode, L"attributes " + MainPath}));
}

// Running out of memory is passed on, and the previous mode is back all the same.
TEST(ErrorMode, IsRestoredWhenAFailureIsRaisedInside) {
  FileSystemScript script = Scripted();
  // The exception comes out of the attribute query, at a point where the mode has already been
  // changed.
  script.attributesThrows = true;
  FileSystemSpy spy(script);

  EXPECT_THROW(IsFilePresent(MainPath), std::bad_alloc);
  // The restore line is there although the function was left by an exception, so restoring must
  // not depend on reaching the end of the normal path.
  EXPECT_EQ(spy.log, (Log{L"full " + MainPath, SetMode, L"attributes " + MainPath, RestoreMode}));
  EXPECT_EQ(spy.threadMode, PreviousThreadMode);
}

// Here the exception comes before the mode is changed. It must leave IsFilePresent as
// std::bad_alloc and not be turned into false as the error codes of GetFullPathNameW are, and the
// log must show neither a mode line nor a query after it.
TEST(OutOfMemory, InTheFullPathIsPassedOn) {
  FileSystemScript script = Scripted();
  script.fullPathThrows = true;
  FileSystemSpy spy(script);

  EXPECT_THROW(IsFilePresent(MainPath), std::bad_alloc);
  EXPECT_EQ(spy.log, Log{L"full " + MainPath});
}

}  // namespace
}  // namespace TorvaneLauncher
