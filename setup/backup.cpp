/*
 * Saves the fenkard database, or chosen tables of it, into a new private .sql file by running the
 * dump program, and returns the file's path. makeCopy drives it all: it opens and checks the
 * folder, creates a file under an unused name, hands its descriptor to the dumper, then looks for
 * the closing mark and flushes file and folder to disk. Problems met on the way go through fail,
 * which throws, and an Unfinished guard then removes the partial file. A returned path therefore
 * means that each of these steps succeeded.
 */
#include "backup.h"

#include "clientprogram.h"
#include "filedescriptor.h"
#include "statements.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenkard {

namespace {

// Every copy ends with this comment of the dumper's; a copy without it was cut short.
constexpr const char *completedMark = "-- Dump completed";

// Being noreturn, it lets createFile end on a call to it without a return value.
[[noreturn]] void fail(const std::string &reason)
{
    throw std::runtime_error(copyFailedText + reason);
}

std::string systemError(int error)
{
    return std::strerror(error);
}

std::string stateHome()
{
    // A relative value is to be ignored, as the base directory rules say.
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return state;
    // Either branch must give an absolute path, because makeFolders takes the first character to
    // be the root slash.
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/')
        fail("nincs beállítva a HOME (sem az XDG_STATE_HOME), így nincs hová írni");
    return std::string(home) + "/.local/state";
}

// Makes every missing folder of the path, each readable by its owner alone.
void makeFolders(const std::string &path)
{
    // The search starts at 1 so that the root is not taken for an empty name: "/home/user/x" gives
    // "/home", "/home/user", "/home/user/x". At the last part find returns npos, substr then
    // yields the whole path, and the loop ends after making it.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            fail("a(z) " + folder + " mappa nem hozható létre (" + systemError(errno) + ")");
        if (at == std::string::npos)
            return;
    }
}

// The backup folder, open, checked to be the user's own and private.
FileDescriptor openFolder(const std::string &path)
{
    makeFolders(path);
    // O_NOFOLLOW refuses a symbolic link as the last part only; earlier parts may be links. The
    // checks below use the descriptor, so they hold for the very folder that was opened.
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        fail("a(z) " + path + " mappa nem nyitható meg (" + systemError(errno) + ")");
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        fail("a(z) " + path + " mappa nem olvasható (" + systemError(errno) + ")");
    if (status.st_uid != ::geteuid())
        fail("a(z) " + path + " mappa nem a felhasználóé, aki a programot futtatja");
    // An existing folder with wider rights, such as 0755, is narrowed rather than refused. The
    // mask 07777 also takes in the setuid, setgid and sticky bits.
    if ((status.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        fail("a(z) " + path + " mappa jogai nem állíthatók 0700-ra (" + systemError(errno) + ")");
    return folder;
}

// Letters, digits, '.', '-' and '_' kept; every run of anything else one '-'.
std::string fileNamePart(const std::string &text)
{
    // For example "/run/mysqld/mysqld.sock" becomes "run-mysqld-mysqld.sock": the leading slash
    // adds nothing while part is still empty.
    std::string part;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        if (plain)
            part += c;
        else if (!part.empty() && part.back() != '-')
            part += '-';
    }
    while (!part.empty() && part.back() == '-')
        part.pop_back();
    // The end is kept, since a socket's file name or the port stands there. Only ASCII is left by
    // now, so no character is cut in half.
    if (part.size() > 80)
        part.erase(0, part.size() - 80);
    return part.empty() ? "kiszolgalo" : part;
}

std::string serverName(const ProgramLogin &login)
{
    if (!login.unixSocket.empty())
        return fileNamePart(login.unixSocket);
    if (!login.host.empty())
        return fileNamePart(login.host + "-" + std::to_string(login.port));
    return "alapertelmezett";
}

// Local time to the second, so two copies can get the same stamp; createFile tells them apart.
std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// A new file of the folder, never one that is there already.
FileDescriptor createFile(int folder, const std::string &stem, std::string &name)
{
    // The first try has no suffix, later ones get "_2" up to "_99". O_EXCL makes the test for an
    // existing file and the creation one step, and only EEXIST leads to another try.
    for (int attempt = 1; attempt < 100; ++attempt) {
        name = stem + (attempt == 1 ? "" : "_" + std::to_string(attempt)) + ".sql";
        // Opened for reading too, because endsWithCompletedMark reads the copy back through this
        // descriptor.
        FileDescriptor file(
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.valid())
            return file;
        if (errno != EEXIST)
            fail("a(z) " + name + " fájl nem hozható létre (" + systemError(errno) + ")");
    }
    fail("túl sok azonos nevű másolat: " + stem);
}

void writeAll(int fd, const std::string &text)
{
    // write may take only part of the text, so each round goes on from what has been written.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("a fájl nem írható (" + systemError(errno) + ")");
        done += static_cast<std::size_t>(n);
    }
}

// Only the last 256 bytes are searched, or the whole file if shorter: at 1000 bytes, reading
// starts at 744. The lseek moves the descriptor's position to the end, so call this after the
// dump. An empty file counts as unfinished.
bool endsWithCompletedMark(int fd)
{
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t tail = 256;
    std::string end(static_cast<std::size_t>(std::min(size, tail)), '\0');
    if (size <= 0 || ::pread(fd, end.data(), end.size(), size - static_cast<off_t>(end.size())) !=
                         static_cast<ssize_t>(end.size()))
        return false;
    return end.find(completedMark) != std::string::npos;
}

std::vector<std::string> dumpArguments(CopyScope scope, const std::vector<std::string> &tables, bool mariaDB)
{
    // Binary columns as hex, so that the rows come back byte for byte; triggers are on by default
    // and stay so; on MariaDB the history of versioned tables too (other servers keep none).
    std::vector<std::string> arguments{"--default-character-set=utf8mb4", "--hex-blob", "--triggers"};
    if (mariaDB)
        arguments.push_back("--dump-history");
    // After --databases every name is a database; without it the first name is the database and
    // the rest are its tables. The tables argument is ignored for a whole copy.
    if (scope == CopyScope::WholeDatabase) {
        arguments.insert(arguments.end(), {"--routines", "--events", "--databases", "fenkard"});
    } else {
        arguments.push_back("fenkard");
        arguments.insert(arguments.end(), tables.begin(), tables.end());
    }
    return arguments;
}

// Removes the file unless the copy was finished.
class Unfinished {
public:
    Unfinished(int folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    ~Unfinished()
    {
        if (!m_done)
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    Unfinished(const Unfinished &) = delete;
    Unfinished &operator=(const Unfinished &) = delete;
    void done() { m_done = true; }

private:
    // Borrowed, not owned: the folder's descriptor must outlive this object, so makeCopy declares
    // it first.
    int m_folder;
    std::string m_name;
    bool m_done = false;
};

} // namespace

std::string backupFolder()
{
    return stateHome() + "/fenkard-setup/backups";
}

std::string makeCopy(const ProgramLogin &login, const std::string &command, CopyScope scope,
                     const std::vector<std::string> &tables, bool mariaDB)
{
    const std::string path = backupFolder();
    const FileDescriptor folder = openFolder(path);
    std::string name;
    FileDescriptor file =
        createFile(folder.get(), timestamp() + "_" + fileNamePart(command) + "_" + serverName(login), name);
    Unfinished unfinished(folder.get(), name);
    // Explicitly, whatever the umask.
    if (::fchmod(file.get(), 0600) != 0)
        fail("a fájl jogai nem állíthatók 0600-ra (" + systemError(errno) + ")");

    // Written before the dumper gets the descriptor, whose position then stands after this text.
    if (scope == CopyScope::FiveTables)
        writeAll(file.get(),
                 "-- fenkard-setup: a " + command + " előtti másolat\n" + statements::copyPreamble());

    ProgramRun run;
    try {
        run = runClientProgram(dumpProgram, dumpArguments(scope, tables, mariaDB), login, -1, file.get());
    } catch (const std::exception &error) {
        fail(error.what());
    }
    // The exit code is shown only when positive; any other nonzero value is reported without a
    // number.
    if (run.exitCode != 0)
        fail("a " + std::string(dumpProgram) + " hibát jelzett" +
             (run.exitCode > 0 ? " (kilépési kód: " + std::to_string(run.exitCode) + ")" : "") +
             (run.lastError().empty() ? "" : ": " + run.lastError()));
    // A zero exit code alone is not enough: the end of the file must show the mark as well.
    if (!endsWithCompletedMark(file.get()))
        fail("a " + std::string(dumpProgram) + " nem fejezte be a másolatot");
    if (::fsync(file.get()) != 0)
        fail("a másolat nem került a lemezre (" + systemError(errno) + ")");
    file.reset();
    // The file's name too must survive a crash right after the drop.
    if (::fsync(folder.get()) != 0)
        fail("a másolat nem került a lemezre (" + systemError(errno) + ")");
    // Only now may the file stay: a throw anywhere above, even from the last fsync, still removes
    // it.
    unfinished.done();
    return path + "/" + name;
}

} // namespace fenkard
