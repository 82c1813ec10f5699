/*
 * Converts between UTF-8 and wide text with iconv and builds the two Windows conversion functions
 * on that. Each of those works in three steps: `counted` measures the input, `toUtf8` or `toWide`
 * converts the whole of it, and `deliver` applies the rules for the caller's capacity. No state is
 * kept between calls.
 */
#include "system/text.h"

#include <iconv.h>
#include <objbase.h>
#include <stringapiset.h>

#include <algorithm>
#include <cstring>

namespace {

template <typename To, typename From>
std::basic_string<To> convert(std::basic_string_view<From> text, const char* toCode, const char* fromCode,
                              std::basic_string_view<To> replacement) {
    // Enough both ways: a character takes at most four bytes of UTF-8, and each such byte yields
    // at most one wide character.
    constexpr size_t kMostUnitsPerCharacter = 4;
    std::basic_string<To> result(text.size() * kMostUnitsPerCharacter, To{});
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    char* out = reinterpret_cast<char*>(result.data());
    size_t inLeft = text.size() * sizeof(From);
    size_t outLeft = result.size() * sizeof(To);

    const iconv_t converter = iconv_open(toCode, fromCode);
    // iconv stops at what it cannot convert. One replacement is written, one input unit skipped,
    // and the loop resumes: the bytes 41 FF 42 become A, U+FFFD, B.
    while (inLeft > 0 && iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
        const size_t bytes = replacement.size() * sizeof(To);
        if (outLeft < bytes) break;
        std::memcpy(out, replacement.data(), bytes);
        out += bytes;
        outLeft -= bytes;
        in += sizeof(From);
        inLeft -= sizeof(From);
    }
    iconv_close(converter);
    result.resize(result.size() - outLeft / sizeof(To));
    return result;
}

template <typename Char>
std::basic_string_view<Char> counted(const Char* text, int length) {
    if (!text) return {};
    // A negative length means terminated text, and the terminator is converted too: "abc" with -1
    // counts 4 units.
    return {text, length < 0 ? std::char_traits<Char>::length(text) + 1 : static_cast<size_t>(length)};
}

template <typename Char>
int deliver(const std::basic_string<Char>& text, Char* output, int capacity) {
    const int length = static_cast<int>(text.size());
    // Capacity 0 only asks for the size. A buffer that is too small gets nothing, not a truncated
    // text.
    if (capacity == 0) return length;
    if (!output || length > capacity) return 0;
    std::ranges::copy(text, output);
    return length;
}

}  // namespace

std::string compat::toUtf8(std::wstring_view text) {
    return convert<char>(text, "UTF-8", "WCHAR_T", std::string_view("\xEF\xBF\xBD"));
}

std::wstring compat::toWide(std::string_view text) {
    return convert<wchar_t>(text, "WCHAR_T", "UTF-8", std::wstring_view(L"\uFFFD"));
}

wchar_t* compat::copyText(std::string_view text) {
    const std::wstring wide = toWide(text);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (copy) std::copy_n(wide.c_str(), wide.size() + 1, copy);
    return copy;
}

int WideCharToMultiByte(UINT /*codePage*/, DWORD /*flags*/, LPCWSTR text, int length, LPSTR output, int capacity,
                        LPCSTR /*defaultChar*/, BOOL* usedDefaultChar) {
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    return deliver(compat::toUtf8(counted(text, length)), output, capacity);
}

int MultiByteToWideChar(UINT /*codePage*/, DWORD /*flags*/, LPCSTR text, int length, LPWSTR output, int capacity) {
    return deliver(compat::toWide(counted(text, length)), output, capacity);
}
