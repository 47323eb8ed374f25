/*
 * Finds libcrypto's functions at run time and keeps them in one table for the whole process. The
 * first get() loads the library and resolves every entry, so a table that is handed out has no
 * null pointer in it.
 */
#include "base/libcrypto.h"

#include <dlfcn.h>

#include <stdexcept>

namespace fenkard {

namespace {

template <typename Function> void resolve(void *handle, const char *name, Function &function)
{
    // The target type is deduced from the table's member, so the pointer gets the signature
    // OpenSSL's header declares.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function)
        throw std::runtime_error(std::string("Az OpenSSL libcrypto könyvtárából hiányzik: ") + name);
}

LibCrypto load()
{
    void *handle = nullptr;
    // The first name that loads wins; NODELETE keeps the resolved pointers valid for the life of
    // the process.
    for (const char *name : {"libcrypto.so.3", "libcrypto.so.1.1"})
        if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)))
            break;
    if (!handle)
        throw std::runtime_error("Az OpenSSL libcrypto könyvtára (libcrypto.so.3) nem tölthető be; "
                                 "telepítse a libssl3 csomagot");
    LibCrypto crypto;
    resolve(handle, "EVP_sha1", crypto.sha1);
    resolve(handle, "EVP_sha256", crypto.sha256);
    resolve(handle, "EVP_Digest", crypto.digest);
    resolve(handle, "EVP_MD_CTX_new", crypto.newContext);
    resolve(handle, "EVP_MD_CTX_free", crypto.freeContext);
    resolve(handle, "EVP_DigestInit_ex", crypto.digestInit);
    resolve(handle, "EVP_DigestUpdate", crypto.digestUpdate);
    resolve(handle, "EVP_DigestFinal_ex", crypto.digestFinal);
    resolve(handle, "OPENSSL_cleanse", crypto.cleanse);
    resolve(handle, "HMAC", crypto.hmac);
    resolve(handle, "CRYPTO_memcmp", crypto.equal);
    return crypto;
}

} // namespace

const LibCrypto &LibCrypto::get()
{
    // Initialised once even with several threads; if load() throws, the next call tries again.
    static const LibCrypto crypto = load();
    return crypto;
}

} // namespace fenkard
