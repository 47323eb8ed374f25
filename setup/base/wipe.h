#pragma once

#include <optional>
#include <string>

#include <string.h>

namespace fenkard {

// Overwrites the text's whole buffer, the unused capacity included, in a way the compiler may not
// drop, and empties it. For anything that held a password or a value derived from it.
inline void wipe(std::string &text) noexcept
{
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

// Moves a secret from one place to another. A short text lives inside the string object itself, and
// a move copies it and leaves all but its first byte behind: that is wiped here.
inline void moveSecret(std::optional<std::string> &from, std::optional<std::string> &to) noexcept
{
    to = std::move(from);
    if (from)
        wipe(*from);
    from.reset();
}

// Wipes the named strings however the scope is left.
class WipeOnExit {
public:
    template <typename... Texts>
    explicit WipeOnExit(Texts &...texts) : m_texts{&texts...}, m_count(sizeof...(texts))
    {
        static_assert(sizeof...(texts) <= capacity);
    }
    ~WipeOnExit()
    {
        for (std::size_t i = 0; i < m_count; ++i)
            wipe(*m_texts[i]);
    }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    static constexpr std::size_t capacity = 4;
    std::string *m_texts[capacity];
    std::size_t m_count;
};

} // namespace fenkard
