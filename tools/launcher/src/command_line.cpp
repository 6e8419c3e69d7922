#include "command_line.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace TorvaneLauncher {
namespace {

constexpr wchar_t Quote = L'"';
constexpr wchar_t Backslash = L'\\';

// Not in the set, though some tables call them spaces: U+001C..U+001F, U+180E, U+200B, U+2060 and
// U+FEFF. A C run time splits only at space and tab; quoting the rest as well is harmless.
constexpr std::array<wchar_t, 25> WhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

}  // namespace

bool IsWhiteSpace(wchar_t unit) noexcept {
  // Most units of a path or an argument are printable ASCII: decide those without the search.
  if (unit > 0x20 && unit < 0x85) {
    return false;
  }
  return std::ranges::find(WhiteSpace, unit) != WhiteSpace.end();
}

bool ContainsNoWhitespaceOrQuotes(std::wstring_view argument) noexcept {
  return std::ranges::none_of(argument, [](wchar_t unit) { return unit == Quote || IsWhiteSpace(unit); });
}

void CommandLineBuffer::Reserve(std::size_t extra) {
  if (extra <= capacity_ - length_) {
    return;
  }
  if (extra > std::numeric_limits<std::size_t>::max() / 4 - length_) {
    throw std::length_error("command line too long");
  }
  const std::size_t capacity = std::max(length_ + extra, capacity_ * 2);
  auto storage = std::make_unique_for_overwrite<wchar_t[]>(capacity);
  std::copy_n(data_, length_, storage.get());
  allocated_ = std::move(storage);  // releases the storage of an earlier growth
  data_ = allocated_.get();
  capacity_ = capacity;
}

void CommandLineBuffer::Append(wchar_t unit) {
  Reserve(1);
  data_[length_++] = unit;
}

void CommandLineBuffer::Append(std::wstring_view units) {
  Reserve(units.size());
  std::ranges::copy(units, data_ + length_);
  length_ += units.size();
}

void CommandLineBuffer::AppendRepeated(wchar_t unit, std::size_t count) {
  Reserve(count);
  std::fill_n(data_ + length_, count, unit);
  length_ += count;
}

void CommandLineBuffer::Terminate() {
  Reserve(1);
  data_[length_] = L'\0';
}

void AppendFileName(CommandLineBuffer& buffer, std::wstring_view fileName) {
  if (!fileName.empty() && (IsWhiteSpace(fileName.front()) || IsWhiteSpace(fileName.back()))) {
    while (!fileName.empty() && IsWhiteSpace(fileName.front())) {
      fileName.remove_prefix(1);
    }
    while (!fileName.empty() && IsWhiteSpace(fileName.back())) {
      fileName.remove_suffix(1);
    }
  }
  // A name that arrives in quotes keeps them. That includes a lone double quote, which no quoting
  // of ours could mend: CreateProcessW reads the program's name up to the next double quote either
  // way, and the launcher's own name, a path ending in Torvane.exe, never holds one.
  if (!fileName.empty() && fileName.front() == Quote && fileName.back() == Quote) {
    buffer.Append(fileName);
    return;
  }
  buffer.Append(Quote);
  buffer.Append(fileName);
  buffer.Append(Quote);
}

void AppendArgument(CommandLineBuffer& buffer, std::wstring_view argument) {
  if (!buffer.Empty()) {
    buffer.Append(L' ');
  }
  if (!argument.empty() && ContainsNoWhitespaceOrQuotes(argument)) {
    buffer.Append(argument);
    return;
  }

  buffer.Append(Quote);
  std::size_t at = 0;
  while (at < argument.size()) {
    const wchar_t unit = argument[at];
    if (unit == Backslash) {
      const std::size_t runEnd = std::min(argument.find_first_not_of(Backslash, at), argument.size());
      const std::size_t run = runEnd - at;
      if (runEnd == argument.size()) {
        // Before the closing quote: each backslash doubled, so the quote still closes.
        buffer.AppendRepeated(Backslash, 2 * run);
      } else if (argument[runEnd] == Quote) {
        // Each backslash doubled, and one more to escape the double quote itself.
        buffer.AppendRepeated(Backslash, (2 * run) + 1);
        buffer.Append(Quote);
        at = runEnd + 1;
        continue;
      } else {
        // Backslashes before anything else are read literally.
        buffer.AppendRepeated(Backslash, run);
      }
      at = runEnd;
    } else if (unit == Quote) {
      buffer.Append(Backslash);
      buffer.Append(Quote);
      ++at;
    } else {
      buffer.Append(unit);
      ++at;
    }
  }
  buffer.Append(Quote);
}

}  // namespace TorvaneLauncher
