// The pure text rules: roots of every form, the join, the query path's extended prefix and the
// error codes that end the existence check without a fallback.

#include <gtest/gtest.h>

#include <string>

#include "path_rules.h"

namespace TorvaneLauncher {
namespace {

// The root is the leading part of path that GetRootLength measures, empty when the path has none.
// The directory comes from the same path, so a row shows both how far the root reaches and that
// the directory part never gets shorter than it.
struct RootCase {
  const char* name;
  std::wstring path;
  std::wstring root;
  std::wstring directory;  // GetDirectoryName
};

class Roots : public ::testing::TestWithParam<RootCase> {};

TEST_P(Roots, AreFoundAndBoundTheDirectoryPart) {
  const RootCase& row = GetParam();
  EXPECT_EQ(row.path.substr(0, GetRootLength(row.path)), row.root);
  EXPECT_EQ(GetDirectoryName(row.path), row.directory);
}

// A drive root includes its separator, while a UNC root ends at the share without one. In
// \\server\share\\Torvane.exe the root is 14 characters, and both separators after it are dropped
// from the directory part. Without a letter before the colon, or a separator after it, there is no
// root, yet the directory part is still cut at the last separator.
INSTANTIATE_TEST_SUITE_P(
    Forms, Roots,
    ::testing::Values(
        RootCase{"Drive", LR"(C:\Tools\Torvane.exe)", LR"(C:\)", LR"(C:\Tools)"},
        RootCase{"DriveWithSlash", LR"(z:/Tools/Torvane.exe)", LR"(z:/)", LR"(z:/Tools)"},
        RootCase{"DriveAlone", LR"(C:\)", LR"(C:\)", LR"(C:\)"},
        RootCase{"NotALetter", LR"(1:\Tools\Torvane.exe)", L"", LR"(1:\Tools)"},
        RootCase{"DriveRelative", LR"(C:Tools\Torvane.exe)", L"", LR"(C:Tools)"},
        RootCase{"Unc", LR"(\\server\share\Tools\Torvane.exe)", LR"(\\server\share)",
                 LR"(\\server\share\Tools)"},
        RootCase{"UncShareToTheEnd", LR"(\\server\share)", LR"(\\server\share)", LR"(\\server\share)"},
        RootCase{"UncServerAlone", LR"(\\server)", LR"(\\server)", LR"(\\server)"},
        RootCase{"ExtendedDrive", LR"(\\?\C:\Tools\Torvane.exe)", LR"(\\?\C:\)", LR"(\\?\C:\Tools)"},
        RootCase{"ExtendedWithoutSeparator", LR"(\\?\C:)", LR"(\\?\C:)", LR"(\\?\C:)"},
        RootCase{"ExtendedUnc", LR"(\\?\UNC\server\share\Tools\Torvane.exe)", LR"(\\?\UNC\server\share)",
                 LR"(\\?\UNC\server\share\Tools)"},
        // "UNC" counts in capitals only; otherwise it is a device name like any other.
        RootCase{"LowerCaseUnc", LR"(\\?\unc\server\share\Torvane.exe)", LR"(\\?\unc\)",
                 LR"(\\?\unc\server\share)"},
        RootCase{"Device", LR"(\\.\pipe\name)", LR"(\\.\pipe\)", LR"(\\.\pipe\)"},
        RootCase{"DeviceWithSlashes", LR"(//./C:/Tools/Torvane.exe)", LR"(//./C:/)", LR"(//./C:/Tools)"},
        RootCase{"NtObjectPrefix", LR"(\??\C:\Tools\Torvane.exe)", LR"(\??\C:\)", LR"(\??\C:\Tools)"},
        RootCase{"FileInTheShareRoot", LR"(\\server\share\\Torvane.exe)", LR"(\\server\share)",
                 LR"(\\server\share)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The four parts go to Combine in this order, and joined is the exact text expected, including
// doubled separators.
struct CombineCase {
  const char* name;
  std::wstring a, b, c, d;
  std::wstring joined;
};

class Joins : public ::testing::TestWithParam<CombineCase> {};

// Each of the three seams is decided by itself, from the last character on its left and the first
// on its right. A separator already there is kept as written, and none is ever removed.
TEST_P(Joins, InsertOneBackslashOnlyWhereNeitherNeighbourHasASeparator) {
  const CombineCase& row = GetParam();
  EXPECT_EQ(Combine(row.a, row.b, row.c, row.d), row.joined);
}

// In SlashesAreKept, C:/Tools/ and data/ meet without an insertion, data/ and /bin keep both
// slashes, and only bin and Torvane.exe get a backslash. A part that begins with a separator does
// not discard the parts before it: \data still lands below C:\Tools.
INSTANTIATE_TEST_SUITE_P(
    Parts, Joins,
    ::testing::Values(CombineCase{"LauncherFolder", LR"(C:\Tools\)", L"data", L"bin", L"Torvane.exe",
                                  LR"(C:\Tools\data\bin\Torvane.exe)"},
                      CombineCase{"DriveRoot", LR"(E:\)", L"data", L"bin", L"Torvane.exe",
                                  LR"(E:\data\bin\Torvane.exe)"},
                      CombineCase{"FolderWithoutClosingSeparator", LR"(C:\Tools)", L"data", L"bin",
                                  L"Torvane.exe", LR"(C:\Tools\data\bin\Torvane.exe)"},
                      CombineCase{"SlashesAreKept", L"C:/Tools/", L"data/", L"/bin", L"Torvane.exe",
                                  L"C:/Tools/data//bin\\Torvane.exe"},
                      CombineCase{"RightPartBeginsWithSeparator", LR"(C:\Tools)", LR"(\data)", LR"(bin\)",
                                  LR"(\Torvane.exe)", LR"(C:\Tools\data\bin\\Torvane.exe)"},
                      CombineCase{"NonAscii", L"D:\\\u30c4\u30fc\u30eb\\", L"data", L"bin", L"Torvane.exe",
                                  L"D:\\\u30c4\u30fc\u30eb\\data\\bin\\Torvane.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

// `head` followed by as many 'x' as make `length` characters, then `tail`.
std::wstring PathOfLength(const std::wstring& head, std::size_t length,
                          const std::wstring& tail = L"\\Torvane.exe") {
  return head + std::wstring(length - head.size() - tail.size(), L'x') + tail;
}

// A row with equal texts states that the path must be left untouched.
struct PrefixCase {
  const char* name;
  std::wstring fullPath;
  std::wstring queryPath;
};

class ExtendedPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ExtendedPrefix, IsPutOnlyWhereTheFileSystemNeedsIt) {
  const PrefixCase& row = GetParam();
  EXPECT_EQ(EnsureExtendedPrefixIfNeeded(row.fullPath), row.queryPath);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExtendedPrefix,
    ::testing::Values(
        PrefixCase{"Drive259", PathOfLength(LR"(C:\)", 259), PathOfLength(LR"(C:\)", 259)},
        PrefixCase{"Drive260", PathOfLength(LR"(C:\)", 260), LR"(\\?\)" + PathOfLength(LR"(C:\)", 260)},
        PrefixCase{"Drive4000", PathOfLength(LR"(C:\)", 4000), LR"(\\?\)" + PathOfLength(LR"(C:\)", 4000)},
        PrefixCase{"Unc259", PathOfLength(LR"(\\server\share\)", 259),
                   PathOfLength(LR"(\\server\share\)", 259)},
        PrefixCase{"Unc260", PathOfLength(LR"(\\server\share\)", 260),
                   LR"(\\?\UNC\)" + PathOfLength(LR"(server\share\)", 258)},
        PrefixCase{"Extended300", PathOfLength(LR"(\\?\C:\)", 300), PathOfLength(LR"(\\?\C:\)", 300)},
        PrefixCase{"ExtendedUnc300", PathOfLength(LR"(\\?\UNC\server\share\)", 300),
                   PathOfLength(LR"(\\?\UNC\server\share\)", 300)},
        PrefixCase{"Device300", PathOfLength(LR"(\\.\C:\)", 300), PathOfLength(LR"(\\.\C:\)", 300)},
        PrefixCase{"NtObject300", PathOfLength(LR"(\??\C:\)", 300), PathOfLength(LR"(\??\C:\)", 300)},
        PrefixCase{"EndsWithPeriod", LR"(C:\Tools\data\bin\Torvane.)", LR"(\\?\C:\Tools\data\bin\Torvane.)"},
        PrefixCase{"EndsWithBlank", LR"(\\server\share\Torvane.exe )",
                   LR"(\\?\UNC\server\share\Torvane.exe )"},
        PrefixCase{"NotFullyQualified", PathOfLength(LR"(Tools\)", 300), PathOfLength(LR"(Tools\)", 300)}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  DWORD code;
  bool unreachable;
};

class UnreachableCodes : public ::testing::TestWithParam<ErrorCase> {};

// The code is streamed into the message because a failed comparison of two bool values would not
// show which code it was.
TEST_P(UnreachableCodes, AreExactlyTheThirteen) {
  EXPECT_EQ(IsPathUnreachableError(GetParam().code), GetParam().unreachable) << GetParam().code;
}

// Thirteen rows expect true. The false rows beside them, such as 66 between 65 and 67 or 1230 and
// 1232 around 1231, would catch a check written as a range. The test names are made from the
// codes, so a code may appear only once.
INSTANTIATE_TEST_SUITE_P(Codes, UnreachableCodes,
                         ::testing::Values(ErrorCase{2, true}, ErrorCase{3, true}, ErrorCase{6, true},
                                           ErrorCase{21, true}, ErrorCase{53, true}, ErrorCase{64, true},
                                           ErrorCase{65, true}, ErrorCase{67, true}, ErrorCase{87, true},
                                           ErrorCase{123, true}, ErrorCase{161, true}, ErrorCase{206, true},
                                           ErrorCase{1231, true},
                                           // Their neighbours and the codes that do get the fallback.
                                           ErrorCase{0, false}, ErrorCase{1, false}, ErrorCase{4, false},
                                           ErrorCase{5, false}, ErrorCase{20, false}, ErrorCase{22, false},
                                           ErrorCase{32, false}, ErrorCase{66, false}, ErrorCase{122, false},
                                           ErrorCase{995, false}, ErrorCase{1230, false},
                                           ErrorCase{1232, false}, ErrorCase{0xFFFFFFFF, false}),
                         [](const auto& info) { return std::to_string(info.param.code); });

}  // namespace
}  // namespace TorvaneLauncher
