#pragma once

#include <optional>
#include <string>

namespace fenkard {

// The key that signs this user's copies. A digest alone proves nothing (anyone can compute one for
// a file of their own); a manifest signed with this key was written by this tool for this user.
// Made once: 32 random bytes in the tool's private state folder (keys/copies.key, 0600), read only
// while it is this user's own and no one else may read or write it.
class CopyKey {
public:
    // The key, made when this user has none yet. Throws std::runtime_error saying why it cannot be.
    static CopyKey made();
    // The key as it is; nullopt when this user has none yet, so that no copy is theirs. Throws
    // std::runtime_error when it is there but cannot be trusted.
    static std::optional<CopyKey> existing();

    CopyKey(CopyKey &&) = default;
    CopyKey &operator=(CopyKey &&) = default;
    ~CopyKey();

    // HMAC-SHA-256 of the text, in lower-case hex.
    std::string sign(const std::string &text) const;
    // Whether signature is the text's, compared in constant time.
    bool signs(const std::string &text, const std::string &signature) const;

private:
    explicit CopyKey(std::string key) : m_key(std::move(key)) {}
    std::string m_key;
};

// Where the key lives.
std::string copyKeyPath();

} // namespace fenkard
