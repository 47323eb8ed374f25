/*
 * Fetches the service account's password from the environment, either from the value itself or
 * from a file that a second variable names. Whichever way it comes, it passes the same check
 * before the caller gets it, and nullopt means that neither variable is set. Failures are thrown
 * as Hungarian messages that name the file or the variables, never the password.
 */
#include "servicepassword.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenkard {

namespace {

std::string readPasswordFile(const std::string &path)
{
    const std::string intro = "A szolgáltatási fiók jelszófájlja (" + path + ") ";
    // Takes the error number as an argument because errno may change before the message is built.
    const auto failure = [&intro](int error) {
        if (error == ENOENT)
            return std::runtime_error(intro + "nem található");
        if (error == EACCES || error == EPERM)
            return std::runtime_error(intro + "nem olvasható: nincs hozzá jogosultság");
        return std::runtime_error(intro + "nem olvasható (hibakód: " + std::to_string(error) + ")");
    };

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw failure(errno);
    std::string content;
    struct stat info {};
    // Opening a directory for reading succeeds on Linux and only the read would fail, so it is
    // recognised here to give a clearer message.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw std::runtime_error(intro + "könyvtár, nem fájl");
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR)
                continue;
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw failure(error);
        }
        // Appended by count: the buffer has no terminator, and a NUL byte must survive for
        // checkServicePassword to find it.
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    // One closing newline is dropped, no more: "abc\n" gives "abc", "abc\n\n" gives "abc\n", and a
    // lone "\n" gives an empty password, which is refused later.
    if (!content.empty() && content.back() == '\n')
        content.pop_back();
    return content;
}

} // namespace

std::optional<std::string> servicePasswordFromEnvironment()
{
    const char *direct = std::getenv(servicePasswordVariable);
    const char *file = std::getenv(servicePasswordFileVariable);
    // A variable set to an empty text still counts as given, because getenv returns null only for
    // an unset one.
    if (direct && file)
        throw std::runtime_error(std::string("A ") + servicePasswordVariable + " és a " +
                                 servicePasswordFileVariable +
                                 " beállítás közül csak az egyiket lehet megadni");
    std::optional<std::string> password;
    if (file)
        password = readPasswordFile(file);
    else if (direct)
        password = direct;
    // An empty setting therefore throws instead of passing for a missing one.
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
