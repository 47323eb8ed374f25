/*
 * Turns a password into the server's stored form with two SHA-1 rounds and a hex encoding.
 */
#include "accounts/passwordhash.h"

#include "base/libcrypto.h"

#include <stdexcept>

namespace fenkard {

std::string nativePasswordHash(const std::string &password)
{
    const LibCrypto &crypto = LibCrypto::get();
    unsigned char inner[EVP_MAX_MD_SIZE];
    unsigned char outer[EVP_MAX_MD_SIZE];
    unsigned int innerSize = 0;
    unsigned int outerSize = 0;
    // The second round takes the 20 raw bytes of the first, not their hex; && skips it when the
    // first failed.
    const bool done =
        crypto.digest(password.data(), password.size(), inner, &innerSize, crypto.sha1(), nullptr) &&
        crypto.digest(inner, innerSize, outer, &outerSize, crypto.sha1(), nullptr);
    // Done before the throw, so that a failure does not leave the inner digest on the stack.
    crypto.cleanse(inner, sizeof inner);
    if (!done)
        throw std::runtime_error("A jelszó SHA-1 kivonata nem számítható ki");

    static constexpr char hex[] = "0123456789ABCDEF";
    std::string hash;
    hash.reserve(1 + 2 * outerSize);
    hash += '*';
    // High half first: byte 0xAF becomes AF, and 20 bytes with the star make 41 characters.
    for (unsigned int i = 0; i < outerSize; ++i) {
        hash += hex[outer[i] >> 4];
        hash += hex[outer[i] & 0x0f];
    }
    crypto.cleanse(outer, sizeof outer);
    return hash;
}

} // namespace fenkard
