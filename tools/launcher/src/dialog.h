#pragma once
// The launcher's two error dialogs: their fixed texts and the one MessageBoxW call that shows each.

#include <string>
#include <string_view>

namespace TorvaneLauncher {

// The texts are Japanese whatever the user's language. Each headline ends with two line feeds and
// the detail follows directly; no text ends with a line feed. Written as escapes so that no
// editor or code page can change a code point.

// "Torvane の本体が見つかりません。" and two line feeds.
inline constexpr std::wstring_view NotFoundHeadline =
    L"Torvane \u306E\u672C\u4F53\u304C\u898B\u3064\u304B\u308A\u307E\u305B\u3093\u3002\n\n";

// "ZIP を展開しなおすか、data フォルダが移動・削除されていないか確認してください。"
inline constexpr std::wstring_view NotFoundAdvice =
    L"ZIP \u3092\u5C55\u958B\u3057\u306A\u304A\u3059\u304B\u3001data "
    L"\u30D5\u30A9\u30EB\u30C0\u304C\u79FB\u52D5\u30FB\u524A\u9664\u3055\u308C\u3066\u3044\u306A\u3044"
    L"\u304B\u78BA\u8A8D\u3057\u3066\u304F\u3060\u3055\u3044\u3002";

// "Torvane の起動に失敗しました。" and two line feeds.
inline constexpr std::wstring_view StartFailureHeadline =
    L"Torvane \u306E\u8D77\u52D5\u306B\u5931\u6557\u3057\u307E\u3057\u305F\u3002\n\n";

inline constexpr wchar_t DialogCaption[] = L"Torvane";

// The headline, the path that was looked for, two line feeds and the advice.
std::wstring NotFoundText(std::wstring_view mainExecutablePath);

// The headline and the failure's message text.
std::wstring StartFailureText(std::wstring_view failureMessage);

// Shows `text` in a modal error box and returns once the user has dismissed it. Binds user32 on
// the first call; raises Failure when MessageBoxW cannot be had.
void ShowErrorDialog(const std::wstring& text);

}  // namespace TorvaneLauncher
