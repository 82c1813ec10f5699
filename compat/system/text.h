#pragma once

#include <string>
#include <string_view>

namespace compat {

/// What cannot be converted becomes U+FFFD.
std::string toUtf8(std::wstring_view text);
std::wstring toWide(std::string_view text);

/// A wide copy for the caller of a COM method, who frees it with `CoTaskMemFree`. Null when memory is short.
wchar_t* copyText(std::string_view text);

}  // namespace compat
