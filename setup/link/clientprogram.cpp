#include "link/clientprogram.h"

#include "base/filedescriptor.h"
#include "base/secretsettings.h"
#include "base/wipe.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fenkard {

namespace {

// The descriptor the option file is read from in the program.
constexpr int optionFileDescriptor = 3;
constexpr std::size_t errorsKept = 4096;

// A value of an option file in double quotes, as the client programs read it back: a backslash,
// a quote and the line ends escaped, everything else (a '#', blanks at either end) kept.
std::string quoted(const std::string &value)
{
    std::string text = "\"";
    text.reserve(value.size() * 2 + 2);
    for (const char c : value) {
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '"':
            text += "\\\"";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            text += c;
        }
    }
    return text + "\"";
}

// The link's TLS settings in the programs' own option names: the copy travels as encrypted and
// as checked as the link did.
std::string tlsOptions(const ProgramLogin::Tls &tls)
{
    std::string text;
    const std::pair<const char *, const std::string *> files[] = {
        {"ssl-ca", &tls.ca},           {"ssl-capath", &tls.caPath},    {"ssl-cert", &tls.certificate},
        {"ssl-key", &tls.key},         {"ssl-cipher", &tls.cipher},    {"ssl-crl", &tls.crl},
        {"ssl-crlpath", &tls.crlPath}, {"tls-version", &tls.versions},
    };
    for (const auto &[name, value] : files)
        if (!value->empty())
            text += std::string(name) + "=" + quoted(*value) + "\n";
    if (tls.used || !text.empty())
        text = "ssl\n" + text;
    if (tls.verifyServerCertificate)
        text += "ssl-verify-server-cert\n";
    return text;
}

std::string optionFileText(const ProgramLogin &login)
{
    // A plugin folder that cannot exist (nothing lies below a file): the programs then answer only
    // with the login ways built into them, never with mysql_clear_password or dialog, which send the
    // password in clear; they have no list of allowed ways as the library has.
    std::string text = "[client]\nplugin-dir=/dev/null\n";
    if (!login.unixSocket.empty())
        text += "protocol=socket\nhost=localhost\nsocket=" + quoted(login.unixSocket) + "\n";
    else if (!login.host.empty())
        text += "protocol=tcp\nhost=" + quoted(login.host) + "\nport=" + std::to_string(login.port) + "\n";
    if (!login.user.empty())
        text += "user=" + quoted(login.user) + "\n";
    text += tlsOptions(login.tls);
    if (!login.password.empty()) {
        std::string password = quoted(login.password);
        text += "password=" + password + "\n";
        wipe(password);
    }
    return text;
}

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("Csővezeték nem hozható létre: ") + std::strerror(errno));
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// The private option file, whole in the pipe before the program starts: it is a few hundred
// bytes, far below what a pipe holds.
FileDescriptor optionFilePipe(const ProgramLogin &login)
{
    Pipe pipe = makePipe();
    std::string text = optionFileText(login);
    const ssize_t written = ::write(pipe.write.get(), text.data(), text.size());
    const bool complete = written == static_cast<ssize_t>(text.size());
    wipe(text);
    if (!complete)
        throw std::runtime_error("A kliensprogram belépési adatai nem adhatók át");
    return std::move(pipe.read);
}

// The environment less the secrets it may hold: MYSQL_PWD, which the programs would take as the
// password when none is given, and the service account's password, which they never need.
std::vector<char *> environmentWithoutPassword()
{
    std::vector<char *> variables;
    for (char **entry = environ; entry && *entry; ++entry)
        if (!setsVariable(*entry, clientPasswordVariable) && !setsVariable(*entry, servicePasswordVariable))
            variables.push_back(*entry);
    variables.push_back(nullptr);
    return variables;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
    posix_spawn_file_actions_t *get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// How far the program has come: the shared offsets of its input and output files.
unsigned long long progressOf(int input, int output)
{
    unsigned long long through = 0;
    for (const int fd : {input, output})
        if (const off_t at = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1; at > 0)
            through += static_cast<unsigned long long>(at);
    return through;
}

// The program's wait status once it has ended; nullopt when it is still running at the deadline.
// Without a deadline, waits as long as it runs.
std::optional<int> endOf(pid_t pid, const std::string &program,
                         std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
{
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
        if (ended == pid)
            return status;
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("a(z) " + program + " program állapota nem olvasható ki");
        if (ended == 0) {
            if (std::chrono::steady_clock::now() >= *deadline)
                return std::nullopt;
            ::poll(nullptr, 0, 20);
        }
    }
}

} // namespace

std::string ProgramRun::lastError() const
{
    std::string text = errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

ProgramRun runClientProgram(const std::string &program, const std::vector<std::string> &arguments,
                            const ProgramLogin &login, int input, int output, std::chrono::seconds idleLimit)
{
    FileDescriptor options = optionFilePipe(login);
    Pipe errors = makePipe();
    FileDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (nothing.get() < 0)
        throw std::runtime_error(std::string("A /dev/null nem nyitható meg: ") + std::strerror(errno));

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), input >= 0 ? input : nothing.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output >= 0 ? output : nothing.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), errors.write.get(), STDERR_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), options.get(), optionFileDescriptor);
    // Nothing else of ours reaches it: not the server connection, not another copy's file.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), optionFileDescriptor + 1);

    // The option file must come first on its command line.
    std::vector<std::string> words{program,
                                   "--defaults-file=/dev/fd/" + std::to_string(optionFileDescriptor)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char *> envp = environmentWithoutPassword();

    pid_t pid = 0;
    const int started =
        ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    options.reset();
    errors.write.reset();
    if (started != 0)
        throw std::runtime_error(
            started == ENOENT
                ? "a(z) " + program + " program nem található (a " + clientProgramsPackage + " csomag része)"
                : "a(z) " + program + " program nem indítható: " + std::strerror(started));

    ProgramRun run;
    char buffer[4096];
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
        pollfd errorsReady{errors.read.get(), POLLIN, 0};
        const int ready = ::poll(&errorsReady, 1, 1000);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            const ssize_t n = ::read(errors.read.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            run.errors.append(buffer, static_cast<std::size_t>(n));
            if (run.errors.size() > 2 * errorsKept)
                run.errors.erase(0, run.errors.size() - errorsKept);
        }
        const unsigned long long through = progressOf(input, output);
        const auto now = std::chrono::steady_clock::now();
        if (through != run.through) {
            run.through = through;
            lastProgress = now;
        } else if (now - lastProgress >= idleLimit) {
            // Asked to end first, so that it closes its link to the server cleanly.
            run.stopped = true;
            ::kill(pid, SIGTERM);
            break;
        }
    }
    if (run.errors.size() > errorsKept)
        run.errors.erase(0, run.errors.size() - errorsKept);
    std::optional<int> ended =
        endOf(pid, program,
              run.stopped ? std::optional(std::chrono::steady_clock::now() + std::chrono::seconds(5))
                          : std::nullopt);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ended = endOf(pid, program);
    }
    const int status = *ended;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace fenkard
