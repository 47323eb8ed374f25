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

} // namespace fenkard
