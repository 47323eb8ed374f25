#pragma once

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>

namespace fenkard {

// A count the server gave as text (COUNT(*) and the like); throws when it is not a plain number.
inline unsigned long long countFrom(const std::optional<std::string> &text)
{
    unsigned long long value = 0;
    const std::string digits = text.value_or("");
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw std::runtime_error("a táblák sorainak száma nem olvasható ki");
    return value;
}

} // namespace fenkard
