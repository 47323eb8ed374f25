#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fenkard {

// The items one after the other with the separator between them: "a, b, c". A separator comes only
// after something: empty items before the first text leave none.
inline std::string joined(const std::vector<std::string> &items, std::string_view separator = ", ")
{
    std::string text;
    for (const std::string &item : items) {
        if (!text.empty())
            text += separator;
        text += item;
    }
    return text;
}

// Bytes as lower-case hexadecimal digits, two to a byte.
inline std::string hexText(const unsigned char *bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace fenkard
