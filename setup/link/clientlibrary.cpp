#include "link/clientlibrary.h"

#include "base/errors.h"

#include <dlfcn.h>

#include <stdexcept>

namespace fenkard {

namespace {

std::string joined(const std::vector<std::string> &names)
{
    std::string list;
    for (const std::string &name : names) {
        if (!list.empty())
            list += ", ";
        list += name;
    }
    return list;
}

// The library and the ones it brings (libssl, libcrypto: thousands of relocations) find their own
// symbols in themselves first, instead of searching every library the program loaded before them
// for each one; that halves the time the loading takes in a Qt program. AddressSanitizer cannot
// work with that order (it must see every allocation), so sanitizer builds keep the usual one.
#if defined(__SANITIZE_ADDRESS__)
constexpr int ownSymbolsFirst = 0;
#else
constexpr int ownSymbolsFirst = RTLD_DEEPBIND;
#endif

template <typename Function>
void resolve(void *handle, const std::string &fileName, const char *symbol, Function &target)
{
    void *address = dlsym(handle, symbol);
    if (!address)
        throw std::runtime_error("Function " + std::string(symbol) + " not found in " + fileName);
    target = reinterpret_cast<Function>(address);
}

} // namespace

ClientLibrary::ClientLibrary(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        // RTLD_NODELETE: the library keeps thread-exit hooks, so it must never be unmapped.
        m_handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE | ownSymbolsFirst);
        if (m_handle) {
            m_fileName = name;
            break;
        }
    }
    if (!m_handle)
        raise(FailureKind::ClientLibraryMissing,
              "No dynamic library from the list " + joined(names) + " found");

    try {
        resolve(m_handle, m_fileName, "mysql_init", init);
        resolve(m_handle, m_fileName, "mysql_options", options);
        resolve(m_handle, m_fileName, "mysql_real_connect", realConnect);
        resolve(m_handle, m_fileName, "mysql_close", close);
        resolve(m_handle, m_fileName, "mysql_set_character_set", setCharacterSet);
        resolve(m_handle, m_fileName, "mysql_real_query", realQuery);
        resolve(m_handle, m_fileName, "mysql_store_result", storeResult);
        resolve(m_handle, m_fileName, "mysql_free_result", freeResult);
        resolve(m_handle, m_fileName, "mysql_num_fields", numFields);
        resolve(m_handle, m_fileName, "mysql_fetch_row", fetchRow);
        resolve(m_handle, m_fileName, "mysql_fetch_lengths", fetchLengths);
        resolve(m_handle, m_fileName, "mysql_affected_rows", affectedRows);
        resolve(m_handle, m_fileName, "mysql_errno", errorNumber);
        resolve(m_handle, m_fileName, "mysql_error", errorText);
        resolve(m_handle, m_fileName, "mysql_real_escape_string", realEscapeString);
        resolve(m_handle, m_fileName, "mysql_get_server_version", serverVersion);
        resolve(m_handle, m_fileName, "mysql_get_server_info", serverInfo);
        resolve(m_handle, m_fileName, "mysql_ping", ping);
        connectionInfo = reinterpret_cast<decltype(connectionInfo)>(dlsym(m_handle, "mariadb_get_infov"));
        getOption = reinterpret_cast<decltype(getOption)>(dlsym(m_handle, "mysql_get_optionv"));
        tlsCipher = reinterpret_cast<decltype(tlsCipher)>(dlsym(m_handle, "mysql_get_ssl_cipher"));
    } catch (...) {
        dlclose(m_handle);
        throw;
    }
}

ClientLibrary::~ClientLibrary()
{
    dlclose(m_handle);
}

} // namespace fenkard
