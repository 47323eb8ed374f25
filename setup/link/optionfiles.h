#pragma once

#include "link/clientlibrary.h"
#include "link/connectionprofile.h"

#include <string>

namespace fenkard {

// Points a handle at the option files before its connect, so that the client library reads them
// there itself. Lives until the connect is done: it may hold a generated file that the library
// reads then.
class OptionFileReading {
public:
    OptionFileReading(ClientLibrary &api, MYSQL *handle, const OptionFiles &files);
    ~OptionFileReading();
    OptionFileReading(const OptionFileReading &) = delete;
    OptionFileReading &operator=(const OptionFileReading &) = delete;

    // Whether the connect may pass a NULL password, to take the files' one: the handle's password
    // is set to "" beforehand, so the library never falls back to MYSQL_PWD.
    bool passwordFromFiles() const { return m_passwordFromFiles; }

private:
    std::string m_generatedDir;
    std::string m_generatedFile;
    bool m_passwordFromFiles = false;
};

} // namespace fenkard
