/*
 * Opens folders and files only when no other ordinary user could swap or alter them. A folder is
 * reached from the root one component at a time, each checked through its open descriptor before
 * the next is opened relative to it, so a path renamed meanwhile cannot lead elsewhere. A file is
 * then opened relative to such a folder's descriptor and judged by its own, stricter rules.
 */
#include "base/trustedpath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

namespace fenkard {

namespace {

std::string systemError()
{
    return std::strerror(errno);
}

// Why the folder is not trusted; "" when it is.
std::string distrust(const struct stat &status)
{
    if (!S_ISDIR(status.st_mode))
        return "nem mappa";
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return "egy másik felhasználóé (uid " + std::to_string(status.st_uid) + ")";
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A root-owned sticky folder passes although others may write to it: with mode 1777, as /tmp
    // usually has, users cannot rename or delete each other's entries.
    if (othersWrite && !(status.st_uid == 0 && (status.st_mode & S_ISVTX)))
        return "más felhasználók is írhatnak bele";
    return {};
}

std::string resolved(const std::string &path)
{
    if (path.empty() || path.front() != '/')
        throw std::runtime_error("a(z) " + path + " nem abszolút elérési út");
    // Symbolic links are resolved up front because the walk refuses them; one that appears
    // afterwards makes the walk fail. realpath allocates the result, hence the free.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        throw std::runtime_error("a(z) " + path + " mappa nem érhető el (" + systemError() + ")");
    return real.get();
}

} // namespace

FileDescriptor openTrustedFolder(const std::string &path)
{
    const std::string real = resolved(path);
    FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string walked = "/";
    // For "/var/lib" from is 1, 5, then 9: "var" and "lib" are opened in turn, and the third pass
    // checks "lib" before it stops. For "/" the first pass checks the root and ends.
    for (std::size_t from = 1;;) {
        struct stat status {};
        if (!folder.valid() || ::fstat(folder.get(), &status) != 0)
            throw std::runtime_error("a(z) " + walked + " mappa nem nyitható meg (" + systemError() + ")");
        if (const std::string why = distrust(status); !why.empty())
            throw std::runtime_error("a(z) " + walked + " mappa " + why +
                                     ", így egy másik felhasználó kicserélhetné a benne lévő fájlokat");
        if (from >= real.size())
            break;
        const std::size_t end = std::min(real.find('/', from), real.size());
        const std::string name = real.substr(from, end - from);
        const bool last = end >= real.size();
        // The folder itself is read (and synced); the ones above it need only be walked through.
        folder = FileDescriptor(::openat(folder.get(), name.c_str(),
                                         (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        walked += (walked.size() > 1 ? "/" : "") + name;
        from = end + 1;
    }
    if (real == "/") // read, not only walked through
        folder = FileDescriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder;
}

// A Secret may also be a pipe or belong to root; a Copy must be a regular file of the effective
// user. Write access for group or others rules out both, with no sticky exception, as that bit
// protects only a folder's entries.
std::string fileDistrust(const struct stat &status, FileRule rule)
{
    const bool secret = rule == FileRule::Secret;
    if (!S_ISREG(status.st_mode) && !(secret && S_ISFIFO(status.st_mode)))
        return secret ? "nem közönséges fájl és nem csővezeték" : "nem közönséges fájl";
    if (status.st_uid != ::geteuid() && !(secret && status.st_uid == 0))
        return "egy másik felhasználóé (uid " + std::to_string(status.st_uid) + ")";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "más felhasználók is írhatnak bele";
    return {};
}

FileDescriptor openTrustedFile(int folder, const std::string &name)
{
    // Non-blocking: a FIFO put in its place must not hang the open.
    FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // ELOOP is what O_NOFOLLOW gives when the name itself is a symbolic link, so that case gets
    // its own message.
    if (!file.valid())
        throw std::runtime_error(errno == ELOOP
                                     ? "a(z) " + name + " szimbolikus hivatkozás"
                                     : "a(z) " + name + " nem nyitható meg (" + systemError() + ")");
    struct stat status {};
    // Checks the opened file rather than its name, so what is judged is what will be read.
    if (::fstat(file.get(), &status) != 0)
        throw std::runtime_error("a(z) " + name + " nem olvasható (" + systemError() + ")");
    if (const std::string why = fileDistrust(status, FileRule::Copy); !why.empty())
        throw std::runtime_error("a(z) " + name + ": " + why);
    // Reads from here on block as usual.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

} // namespace fenkard
