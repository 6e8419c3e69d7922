#pragma once
// The text rules for paths: root, directory part, separators, the join, the extended prefix and
// the long-form query. Pure functions over UTF-16 text; none of them calls Windows.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace TorvaneLauncher {

// Below this length a path needs no extended prefix.
inline constexpr std::size_t MaxShortPath = MAX_PATH;

// Both '\' and '/'.
bool IsSeparator(wchar_t unit) noexcept;

// "\\?\" or "\??\": taken as a full path unchanged.
bool IsExtendedForm(std::wstring_view path) noexcept;

// Separator, separator, '.' or '?', separator (such as \\?\ and \\.\), or the extended form.
bool IsDevicePath(std::wstring_view path) noexcept;

// The length of the part that names the drive, share or device: C:\, \\server\share,
// \\?\C:\, \\?\UNC\server\share. 0 for a path of none of these forms.
std::size_t GetRootLength(std::wstring_view path) noexcept;

// The text before the last separator (and the run of separators it ends), never shorter than
// the root.
std::wstring_view GetDirectoryName(std::wstring_view path) noexcept;

// Runs of separators become one '\', but for the two that begin a UNC or device path.
std::wstring NormalizeDirectorySeparators(std::wstring_view path);

// `path` ending with exactly the separator it had, or with '\' appended.
std::wstring EnsureClosingSeparator(std::wstring path);

// The folder of `modulePath` as the launcher uses it: directory part, normalised separators, one
// closing '\'. Keeps letter case, short names and the \\?\ or \\?\UNC\ form.
std::wstring LauncherFolderFromModulePath(std::wstring_view modulePath);

// The four parts in order, with one '\' between two neighbours unless the left one ends with a
// separator or the right one begins with one.
std::wstring Combine(std::wstring_view a, std::wstring_view b, std::wstring_view c, std::wstring_view d);

// The path that the attribute query and its fallback are given for the full path `fullPath`.
std::wstring EnsureExtendedPrefixIfNeeded(std::wstring_view fullPath);

// True for the error codes after which the attribute query gets no directory-lookup fallback.
bool IsPathUnreachableError(DWORD errorCode) noexcept;

// The long-form query for a full path F: Q in the extended form, and how to turn the answer back.
struct LongFormQuery {
  std::wstring text;             // Q
  std::size_t prefixLength = 0;  // p: what was put in front of F (0, 4 or 6)
  std::size_t rootEnd = 0;       // F's root length plus p; the query never gets this short
  bool periodTurned = false;     // a "\\.\" device path was queried as "\\?\"
  bool unc = false;              // F was "\\server\share...", queried as "\\?\UNC\server\share..."
};

LongFormQuery MakeLongFormQuery(std::wstring_view fullPath);

// After a query that found nothing: the backslash in Q before which the next query ends, one
// trailing component shorter. `cut` is Q's last position while the whole of Q was queried, else
// the backslash where the query ended. std::nullopt when only the root would be left.
std::optional<std::size_t> NextCut(std::wstring_view query, std::size_t cut, std::size_t rootEnd) noexcept;

// The long form from `answer` (the long form of the query with the cut-off part of Q appended).
std::wstring RestoreLongForm(const LongFormQuery& query, std::wstring answer);

}  // namespace TorvaneLauncher
