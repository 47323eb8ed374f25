#pragma once

#include <string>
#include <vector>

namespace fenkard {

// The text cut at every separator: n separators give n + 1 parts, empty ones included.
inline std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace fenkard
