#pragma once
// The code units that a command line treats as white space, listed here once for the tests.

#include <string_view>

namespace TorvaneTest {

inline constexpr std::wstring_view WhiteSpaceUnits =
    L"\u0009\u000A\u000B\u000C\u000D\u0020\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
    L"\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
static_assert(WhiteSpaceUnits.size() == 25);

}  // namespace TorvaneTest
