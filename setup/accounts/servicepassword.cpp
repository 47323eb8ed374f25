#include "accounts/servicepassword.h"

#include "base/filedescriptor.h"
#include "base/scopeexit.h"
#include "base/trustedpath.h"
#include "base/wipe.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenkard {

namespace {

// A password file is read up to this size: anything longer is not a password (a device, a log, a
// mistaken path) and is refused before it reaches the server.
constexpr std::size_t maximumFileSize = 4096;
// How long a pipe may keep the reader waiting for its writer, in milliseconds.
constexpr int pipeWait = 30000;

// Into password, which the caller wipes: a short password returned by value would leave a copy in
// the temporary it passes through.
void readPasswordFile(const std::string &path, std::string &password)
{
    const std::string intro = "A szolgáltatási fiók jelszófájlja (" + path + ") ";
    const auto failure = [&intro](int error) {
        if (error == ENOENT)
            return std::runtime_error(intro + "nem található");
        if (error == EACCES || error == EPERM)
            return std::runtime_error(intro + "nem olvasható: nincs hozzá jogosultság");
        return std::runtime_error(intro + "nem olvasható (hibakód: " + std::to_string(error) + ")");
    };

    // Whoever could change the file would choose the password: it is read only as one of this user
    // or root that no one else may write to, in folders no one else may change, as ssh takes its
    // keys. A symbolic link counts as where it leads.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        throw failure(errno);
    const std::string resolved = real.get();
    const std::size_t slash = resolved.rfind('/');
    const std::string name = resolved.substr(slash + 1);
    FileDescriptor folder;
    try {
        folder = openTrustedFolder(slash == 0 ? "/" : resolved.substr(0, slash));
    } catch (const std::runtime_error &untrusted) {
        throw std::runtime_error(intro + "nem használható: " + untrusted.what());
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer that may never come; poll() waits,
    // with an end.
    const FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!file.valid())
        throw failure(errno);
    const int fd = file.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw failure(errno);
    if (S_ISDIR(info.st_mode))
        throw std::runtime_error(intro + "könyvtár, nem fájl");
    if (const std::string why = fileDistrust(info, FileRule::Secret); !why.empty())
        throw std::runtime_error(intro + "nem használható: " + why);

    std::string content;
    content.reserve(maximumFileSize + 1); // never grown: no partial copy is left behind
    WipeOnExit forget(content);
    char buffer[512];
    const ScopeExit bufferWipe([&buffer] { explicit_bzero(buffer, sizeof buffer); });
    bool writerSeen = !S_ISFIFO(info.st_mode);
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, pipeWait);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            throw failure(errno);
        if (polled == 0)
            throw std::runtime_error(intro + "csővezeték, és " + std::to_string(pipeWait / 1000) +
                                     " másodperc alatt sem érkezett rajta adat");
        const std::size_t room = std::min(sizeof buffer, maximumFileSize + 1 - content.size());
        const ssize_t got = ::read(fd, buffer, room);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            throw failure(errno);
        if (got == 0) {
            // A FIFO without a writer reads as ended before the writer has opened it.
            if (!writerSeen && !(ready.revents & POLLHUP))
                continue;
            break;
        }
        writerSeen = true;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > maximumFileSize)
            throw std::runtime_error(intro + "túl hosszú: jelszóként legfeljebb " +
                                     std::to_string(maximumFileSize) + " bájtot olvas be a program");
    }
    // One line end goes, as a text editor saves it: "\n", or "\r\n" from Windows.
    if (content.ends_with("\r\n"))
        content.resize(content.size() - 2);
    else if (content.ends_with('\n'))
        content.pop_back();
    password.assign(content); // the exact size; the reserved buffer is wiped on return
}

} // namespace

std::optional<std::string> servicePasswordFromEnvironment()
{
    const char *direct = std::getenv(servicePasswordVariable);
    const char *file = std::getenv(servicePasswordFileVariable);
    if (direct && file)
        throw std::runtime_error(std::string("A ") + servicePasswordVariable + " és a " +
                                 servicePasswordFileVariable +
                                 " beállítás közül csak az egyiket lehet megadni");
    std::optional<std::string> password;
    if (file)
        readPasswordFile(file, password.emplace());
    else if (direct)
        password = direct;
    if (password)
        checkServicePassword(*password);
    return password;
}

void checkServicePassword(const std::string &password)
{
    if (password.empty())
        throw std::runtime_error("A szolgáltatási fiók jelszava üres");
    if (password.find('\0') != std::string::npos)
        throw std::runtime_error("A szolgáltatási fiók jelszava nem tartalmazhat NUL karaktert");
}

} // namespace fenkard
