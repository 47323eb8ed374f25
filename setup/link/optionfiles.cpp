#include "link/optionfiles.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fenkard {

namespace {

// The files Connector/C reads when given no file of its own, in its order; the extra file goes
// after the system-wide ones and before the user's, as the MariaDB client tools place it.
std::vector<std::string> standardFilesAround(const std::string &extraFile)
{
    std::vector<std::string> files = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
    const char *home = std::getenv("MARIADB_HOME");
    if (!home)
        home = std::getenv("MYSQL_HOME");
    if (home)
        files.push_back(std::string(home) + "/my.cnf");
    files.push_back(extraFile);
    if (const char *user = std::getenv("HOME"))
        files.push_back(std::string(user) + "/.my.cnf");
    return files;
}

} // namespace

OptionFileReading::OptionFileReading(ClientLibrary &api, MYSQL *handle, const OptionFiles &files)
{
    std::string file = files.file;
    if (file.empty() && !files.extraFile.empty()) {
        // The library reads one file or the standard set, never the set plus one: a private file
        // of !include lines hands it the whole list, and the library does the reading.
        char dir[] = "/tmp/fenkard-setup-cli.XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error(
                "Az opciófájlok listájának átmeneti könyvtára nem hozható létre a /tmp alatt");
        m_generatedDir = dir;
        m_generatedFile = m_generatedDir + "/include.cnf";
        std::ofstream out(m_generatedFile);
        for (const std::string &name : standardFilesAround(files.extraFile))
            out << "!include " << name << '\n';
        out.close();
        if (!out)
            throw std::runtime_error("Nem írható: " + m_generatedFile);
        file = m_generatedFile;
    }
    api.options(handle, MYSQL_READ_DEFAULT_GROUP, files.group.c_str());
    if (!file.empty())
        api.options(handle, MYSQL_READ_DEFAULT_FILE, file.c_str());
    // Other libraries know no such option: they get "" and never read MYSQL_PWD either.
    m_passwordFromFiles = api.options(handle, MARIADB_OPT_PASSWORD, "") == 0;
}

OptionFileReading::~OptionFileReading()
{
    if (!m_generatedFile.empty())
        ::unlink(m_generatedFile.c_str());
    if (!m_generatedDir.empty())
        ::rmdir(m_generatedDir.c_str());
}

} // namespace fenkard
