#pragma once

#include <string>
#include <string_view>

namespace compat {

/// What cannot be converted becomes U+FFFD.
std::string toUtf8(std::wstring_view text);
std::wstring toWide(std::string_view text);

}  // namespace compat
