/*
 * Measures, cuts, joins and prefixes path text by position alone, with no shared state. The root
 * length underlies the rest: the directory cut stops at it, and the long-form query carries it
 * along, shifted by the added prefix, as the floor for shortening. A long-form lookup runs in a
 * fixed order: build the query, shorten it after each "not found", then restore the answer with
 * the same query, whose flags and prefix length say what to undo.
 */
#include "path_rules.h"

#include <algorithm>

namespace TorvaneLauncher {
namespace {

constexpr std::wstring_view ExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view ExtendedUncPrefix = L"\\\\?\\UNC\\";

bool IsAsciiLetter(wchar_t unit) noexcept {
  return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z');
}

bool BeginsWithTwoSeparators(std::wstring_view path) noexcept {
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// "C:x" fails here for want of the separator, so it has root length 0 and never gets a prefix.
bool IsDriveRooted(std::wstring_view path) noexcept {
  return path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == L':' && IsSeparator(path[2]);
}

// From the server name on: the server, one separator, the share, up to the separator after it.
std::size_t EndOfShare(std::wstring_view path, std::size_t serverStart) noexcept {
  std::size_t at = serverStart;
  while (at < path.size() && !IsSeparator(path[at])) {
    ++at;
  }
  if (at < path.size()) {
    ++at;
  }
  while (at < path.size() && !IsSeparator(path[at])) {
    ++at;
  }
  return at;
}

}  // namespace

bool IsSeparator(wchar_t unit) noexcept { return unit == L'\\' || unit == L'/'; }

bool IsExtendedForm(std::wstring_view path) noexcept {
  return path.size() >= 4 && path[0] == L'\\' && (path[1] == L'\\' || path[1] == L'?') && path[2] == L'?' &&
         path[3] == L'\\';
}

bool IsDevicePath(std::wstring_view path) noexcept {
  return IsExtendedForm(path) || (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
                                  (path[2] == L'.' || path[2] == L'?') && IsSeparator(path[3]));
}

std::size_t GetRootLength(std::wstring_view path) noexcept {
  // Must come before the share test, which would read "\\?\C:\x" as server "?" and share "C:" and
  // answer 6 instead of 7.
  if (IsDevicePath(path)) {
    if (path.size() >= 8 && path.substr(4, 3) == L"UNC" && IsSeparator(path[7])) {
      return EndOfShare(path, 8);
    }
    // The prefix, the name after it (C:, a volume GUID, a device) and the separator after that.
    std::size_t at = 4;
    while (at < path.size() && !IsSeparator(path[at])) {
      ++at;
    }
    return at < path.size() ? at + 1 : at;
  }
  if (BeginsWithTwoSeparators(path)) {
    // Ends before the separator that follows the share: "\\server\share\x" gives 14, whereas a
    // drive root counts its separator.
    return EndOfShare(path, 2);
  }
  if (IsDriveRooted(path)) {
    return 3;
  }
  return 0;
}

std::wstring_view GetDirectoryName(std::wstring_view path) noexcept {
  const std::size_t root = GetRootLength(path);
  const std::size_t last = path.find_last_of(L"\\/");
  // For "C:\Torvane.exe" the last separator, at 2, lies inside the root of 3, so "C:\" is kept
  // whole. Without any separator or root the result is empty.
  std::size_t end = (last != std::wstring_view::npos && last > root) ? last : root;
  while (end > root && IsSeparator(path[end - 1])) {
    --end;
  }
  return path.substr(0, end);
}

std::wstring NormalizeDirectorySeparators(std::wstring_view path) {
  std::wstring result;
  result.reserve(path.size());
  for (std::size_t at = 0; at < path.size(); ++at) {
    if (!IsSeparator(path[at])) {
      result += path[at];
      continue;
    }
    // The first separator always stays, so a UNC or device path keeps both of its leading ones.
    if (at > 0 && at + 1 < path.size() && IsSeparator(path[at + 1])) {
      // Only the last separator of a run is written, so "a\\/b" becomes "a\b".
      continue;
    }
    result += L'\\';
  }
  return result;
}

std::wstring EnsureClosingSeparator(std::wstring path) {
  if (path.empty() || !IsSeparator(path.back())) {
    path += L'\\';
  }
  return path;
}

std::wstring LauncherFolderFromModulePath(std::wstring_view modulePath) {
  // The share root "\\server\share" comes out of the cut without a closing separator, so one is
  // added last; normalising first has already turned a closing '/' into '\'.
  return EnsureClosingSeparator(NormalizeDirectorySeparators(GetDirectoryName(modulePath)));
}

std::wstring Combine(std::wstring_view a, std::wstring_view b, std::wstring_view c, std::wstring_view d) {
  const std::wstring_view parts[] = {a, b, c, d};
  std::wstring result;
  result.reserve(a.size() + b.size() + c.size() + d.size() + 3);
  std::wstring_view left;
  bool first = true;
  for (const std::wstring_view part : parts) {
    // An empty part neither ends nor begins with a separator, so "a", "", "b" are joined with two
    // of them.
    const bool leftEnds = !left.empty() && IsSeparator(left.back());
    const bool rightBegins = !part.empty() && IsSeparator(part.front());
    if (!first && !leftEnds && !rightBegins) {
      result += L'\\';
    }
    result += part;
    left = part;
    first = false;
  }
  return result;
}

std::wstring EnsureExtendedPrefixIfNeeded(std::wstring_view fullPath) {
  // A device path is passed to the file system as written; a relative path cannot take a prefix.
  const bool fullyQualified = BeginsWithTwoSeparators(fullPath) || IsDriveRooted(fullPath);
  if (IsDevicePath(fullPath) || !fullyQualified) {
    return std::wstring(fullPath);
  }
  // Without the prefix Windows strips a trailing period or blank and would test another name.
  const bool endsWithPeriodOrBlank =
      !fullPath.empty() && (fullPath.back() == L'.' || fullPath.back() == L' ');
  // MAX_PATH counts the NUL, so 259 units is the longest path that goes without the prefix.
  if (fullPath.size() < MaxShortPath && !endsWithPeriodOrBlank) {
    return std::wstring(fullPath);
  }
  // Behind the prefix Windows no longer converts '/', so the path must already have backslashes,
  // as GetFullPathNameW writes them.
  if (BeginsWithTwoSeparators(fullPath)) {
    return std::wstring(ExtendedUncPrefix).append(fullPath.substr(2));
  }
  return std::wstring(ExtendedPrefix).append(fullPath);
}

bool IsPathUnreachableError(DWORD errorCode) noexcept {
  switch (errorCode) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NETWORK_UNREACHABLE:
      return true;
    // Access denied and sharing violations land here, which sends FileExists on to the folder
    // listing.
    default:
      return false;
  }
}

LongFormQuery MakeLongFormQuery(std::wstring_view fullPath) {
  LongFormQuery query;
  if (IsDevicePath(fullPath)) {
    query.text = std::wstring(fullPath);
    // GetLongPathNameW takes the "\\?\" form; "\\.\" is turned back afterwards.
    if (query.text[2] == L'.') {
      query.text[2] = L'?';
      query.periodTurned = true;
    }
  } else if (fullPath.starts_with(L"\\\\")) {
    query.text = std::wstring(ExtendedUncPrefix).append(fullPath.substr(2));
    // Two leading backslashes gave way to eight characters, so a position in the full path lies 6
    // further on in the query.
    query.prefixLength = ExtendedUncPrefix.size() - 2;
    query.unc = true;
  } else {
    query.text = std::wstring(ExtendedPrefix).append(fullPath);
    query.prefixLength = ExtendedPrefix.size();
  }
  query.rootEnd = GetRootLength(fullPath) + query.prefixLength;
  return query;
}

std::optional<std::size_t> NextCut(std::wstring_view query, std::size_t cut, std::size_t rootEnd) noexcept {
  if (cut <= rootEnd || cut > query.size()) {
    return std::nullopt;
  }
  // Starting before the old cut makes each query shorter, which ends the caller's loop. With
  // "\\?\C:\a\b" and rootEnd 7, cut 9 gives 8; from 8 the search stops at 7 and yields nothing.
  std::size_t at = cut - 1;
  while (at > rootEnd && query[at] != L'\\') {
    --at;
  }
  if (at <= rootEnd) {
    return std::nullopt;
  }
  return at;
}

std::wstring RestoreLongForm(const LongFormQuery& query, std::wstring answer) {
  if (query.periodTurned && answer.size() > 2) {
    answer[2] = L'.';
  }
  // "\\?\UNC\server" loses its first six characters and so becomes "\\server".
  if (query.unc && answer.size() > 6) {
    answer[6] = L'\\';
  }
  // Comes last because both replacements above count positions in the answer with its prefix still
  // on.
  answer.erase(0, std::min(query.prefixLength, answer.size()));
  return answer;
}

}  // namespace TorvaneLauncher
