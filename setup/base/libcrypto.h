#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace fenkard {

// The few functions of OpenSSL's libcrypto the tool uses, resolved at run time: start-up must not
// load libcrypto, and by the time a command runs the client library has loaded it already.
struct LibCrypto {
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
    decltype(&OPENSSL_cleanse) cleanse = nullptr;
    decltype(&HMAC) hmac = nullptr;
    decltype(&CRYPTO_memcmp) equal = nullptr; // in constant time

    // Loaded once; throws std::runtime_error saying which package to install.
    static const LibCrypto &get();
};

} // namespace fenkard
