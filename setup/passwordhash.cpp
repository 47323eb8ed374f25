/*
 * Computes the mysql_native_password form of a password: "*" followed by the SHA-1 of its SHA-1 in
 * upper-case hex, 41 characters in all. nativePasswordHash takes its OpenSSL functions from
 * Crypto, which looks them up on the first call and keeps them for later ones.
 */
#include "passwordhash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <dlfcn.h>

#include <stdexcept>

namespace fenkard {

namespace {

// The few libcrypto functions the hash needs, resolved at run time: start-up must not load
// libcrypto, and by the time a create runs the client library has loaded it already.
struct Crypto {
    // decltype takes just the type from the OpenSSL headers; the function is not referenced, so no
    // link to libcrypto arises.
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&OPENSSL_cleanse) cleanse = nullptr;

    static const Crypto &get()
    {
        // Initialised once, even with several threads; when load throws, the next call tries
        // again.
        static const Crypto crypto = load();
        return crypto;
    }

private:
    static Crypto load()
    {
        void *handle = nullptr;
        // The handle is never closed, so the function pointers stay valid for the life of the
        // process.
        for (const char *name : {"libcrypto.so.3", "libcrypto.so.1.1"})
            if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)))
                break;
        if (!handle)
            throw std::runtime_error("Az OpenSSL libcrypto könyvtára (libcrypto.so.3) nem tölthető be; "
                                     "telepítse a libssl3 csomagot");
        Crypto crypto;
        crypto.sha1 = reinterpret_cast<decltype(crypto.sha1)>(dlsym(handle, "EVP_sha1"));
        crypto.digest = reinterpret_cast<decltype(crypto.digest)>(dlsym(handle, "EVP_Digest"));
        crypto.cleanse = reinterpret_cast<decltype(crypto.cleanse)>(dlsym(handle, "OPENSSL_cleanse"));
        if (!crypto.sha1 || !crypto.digest || !crypto.cleanse)
            throw std::runtime_error("Az OpenSSL libcrypto könyvtárából hiányzik az SHA-1");
        return crypto;
    }
};

} // namespace

std::string nativePasswordHash(const std::string &password)
{
    const Crypto &crypto = Crypto::get();
    unsigned char inner[EVP_MAX_MD_SIZE];
    unsigned char outer[EVP_MAX_MD_SIZE];
    unsigned int innerSize = 0;
    unsigned int outerSize = 0;
    // The second digest takes the 20 raw bytes of the first, not their hex text, and is skipped if
    // the first fails.
    const bool done =
        crypto.digest(password.data(), password.size(), inner, &innerSize, crypto.sha1(), nullptr) &&
        crypto.digest(inner, innerSize, outer, &outerSize, crypto.sha1(), nullptr);
    // Wiped before the check, so that the throw below leaves no inner digest on the stack either.
    crypto.cleanse(inner, sizeof inner);
    if (!done)
        throw std::runtime_error("A jelszó SHA-1 kivonata nem számítható ki");

    static constexpr char hex[] = "0123456789ABCDEF";
    std::string hash;
    hash.reserve(1 + 2 * outerSize);
    hash += '*';
    // High half first: byte 0x3A becomes "3A".
    for (unsigned int i = 0; i < outerSize; ++i) {
        hash += hex[outer[i] >> 4];
        hash += hex[outer[i] & 0x0f];
    }
    crypto.cleanse(outer, sizeof outer);
    return hash;
}

} // namespace fenkard
