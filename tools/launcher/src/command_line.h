#pragma once
// The command line of the new process, written so that the C run time's split of it gives back
// the file name and then each argument unchanged, whatever code units they hold.

#include <cstddef>
#include <memory>
#include <string_view>

namespace TorvaneLauncher {

// Exactly the 25 code units with the Unicode White_Space property. A surrogate never is one.
bool IsWhiteSpace(wchar_t unit) noexcept;

// True when no code unit of `argument` is white space or a double quote.
bool ContainsNoWhitespaceOrQuotes(std::wstring_view argument) noexcept;

// A growable array of UTF-16 code units. The first 256 units lie in the object itself, so a short
// command line and its NUL need no allocation; the buffer lives only during one creation.
class CommandLineBuffer {
 public:
  static constexpr std::size_t InlineCapacity = 256;

  CommandLineBuffer() noexcept = default;
  ~CommandLineBuffer() = default;
  // Not movable: data_ may point into the object's own storage.
  CommandLineBuffer(const CommandLineBuffer&) = delete;
  CommandLineBuffer& operator=(const CommandLineBuffer&) = delete;

  void Append(wchar_t unit);
  void Append(std::wstring_view units);
  void AppendRepeated(wchar_t unit, std::size_t count);

  // Writes a NUL after the last unit, growing first when the buffer is full; the NUL is not part
  // of Length() or View().
  void Terminate();

  // Writable, as CreateProcessW wants its command line.
  wchar_t* Data() noexcept { return data_; }
  [[nodiscard]] std::wstring_view View() const noexcept { return {data_, length_}; }
  [[nodiscard]] std::size_t Length() const noexcept { return length_; }
  [[nodiscard]] std::size_t Capacity() const noexcept { return capacity_; }
  [[nodiscard]] bool Empty() const noexcept { return length_ == 0; }
  // True while no growth has taken storage outside the object.
  [[nodiscard]] bool IsInline() const noexcept { return data_ == inline_; }

 private:
  // Makes room for `extra` more units.
  void Reserve(std::size_t extra);

  wchar_t inline_[InlineCapacity]{};
  std::unique_ptr<wchar_t[]> allocated_;
  wchar_t* data_ = inline_;
  std::size_t length_ = 0;
  std::size_t capacity_ = InlineCapacity;
};

// The program's name as the first token: white space at its ends removed, then enclosed in double
// quotes unless it already is. Nothing inside is escaped: the C run time reads the first token up
// to the next double quote, backslashes and all.
void AppendFileName(CommandLineBuffer& buffer, std::wstring_view fileName);

// One space when the buffer holds anything, then the argument: unchanged when it is non-empty and
// holds no white space or double quote, else in double quotes with each double quote escaped and
// each backslash run before a double quote (or the closing one) doubled.
void AppendArgument(CommandLineBuffer& buffer, std::wstring_view argument);

}  // namespace TorvaneLauncher
