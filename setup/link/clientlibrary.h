#pragma once

#include <mysql.h>

#include <string>
#include <vector>

namespace fenkard {

// The MySQL C API, loaded at run time from the first library of a list that can be opened.
// Fails as FailureKind::ClientLibraryMissing when none opens, std::runtime_error when a function is missing.
class ClientLibrary {
public:
    explicit ClientLibrary(const std::vector<std::string> &names);
    ~ClientLibrary();
    ClientLibrary(const ClientLibrary &) = delete;
    ClientLibrary &operator=(const ClientLibrary &) = delete;

    const std::string &fileName() const { return m_fileName; }

    decltype(&mysql_init) init = nullptr;
    decltype(&mysql_options) options = nullptr;
    decltype(&mysql_real_connect) realConnect = nullptr;
    decltype(&mysql_close) close = nullptr;
    decltype(&mysql_set_character_set) setCharacterSet = nullptr;
    decltype(&mysql_real_query) realQuery = nullptr;
    decltype(&mysql_store_result) storeResult = nullptr;
    decltype(&mysql_free_result) freeResult = nullptr;
    decltype(&mysql_num_fields) numFields = nullptr;
    decltype(&mysql_fetch_row) fetchRow = nullptr;
    decltype(&mysql_fetch_lengths) fetchLengths = nullptr;
    decltype(&mysql_affected_rows) affectedRows = nullptr;
    decltype(&mysql_errno) errorNumber = nullptr;
    decltype(&mysql_error) errorText = nullptr;
    decltype(&mysql_real_escape_string) realEscapeString = nullptr;
    decltype(&mysql_get_server_version) serverVersion = nullptr;
    decltype(&mysql_get_server_info) serverInfo = nullptr;
    decltype(&mysql_ping) ping = nullptr;
    // MariaDB's library only; nullptr in the others.
    decltype(&mariadb_get_infov) connectionInfo = nullptr;
    decltype(&mysql_get_optionv) getOption = nullptr;
    decltype(&mysql_get_ssl_cipher) tlsCipher = nullptr;

private:
    void *m_handle = nullptr;
    std::string m_fileName;
};

} // namespace fenkard
