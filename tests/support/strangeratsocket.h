#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Something listening at a socket path in a child process (as another user when asked), that
// records every byte it is sent. Asked to, it plays a MariaDB server that wants the password in
// clear (mysql_clear_password), as a hostile one would.
class StrangerAtSocket {
public:
    StrangerAtSocket(const QString &path, std::optional<uid_t> as, bool wantsClearText)
    {
        int ready[2];
        int bytes[2];
        if (::pipe(ready) != 0 || ::pipe(bytes) != 0)
            throw std::runtime_error("no pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(bytes[0]);
            serve(path.toStdString(), as, wantsClearText, ready[1], bytes[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(bytes[1]);
        m_bytes = bytes[0];
        char byte = 0;
        const bool up = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
        if (!up)
            throw std::runtime_error("the stranger could not listen at " + path.toStdString());
    }
    ~StrangerAtSocket()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_bytes >= 0)
            ::close(m_bytes);
    }

    // Everything it was sent, once it has stopped listening.
    QByteArray received()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        QByteArray all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_bytes, buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return all;
    }

private:
    static void serve(const std::string &path, std::optional<uid_t> as, bool wantsClearText, int ready,
                      int bytes)
    {
        if (as && (::setgid(*as) != 0 || ::setuid(*as) != 0))
            return;
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0 || ::write(ready, "y", 1) != 1)
            return;
        ::close(ready);
        ::signal(SIGTERM, [](int) { ::_exit(0); });
        ::signal(SIGPIPE,
                 SIG_IGN); // a peer that hung up (the kernel's look at who listens) ends only that talk
        for (;;) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                continue;
            const auto send = [](int fd, const QByteArray &data) {
                return ::write(fd, data.data(), size_t(data.size())) == data.size();
            };
            if (wantsClearText && !send(peer, packet(0, handshake()))) {
                ::close(peer);
                continue;
            }
            for (int packets = 0;; ++packets) {
                pollfd wait{peer, POLLIN, 0};
                char buffer[4096];
                const ssize_t n = ::poll(&wait, 1, 3000) == 1 ? ::read(peer, buffer, sizeof buffer) : 0;
                if (n <= 0)
                    break;
                if (!send(bytes, QByteArray(buffer, qsizetype(n))))
                    break;
                // After the login packet: switch to the clear-text way.
                if (wantsClearText && packets == 0) {
                    const QByteArray change = QByteArray(1, char(0xfe)) + "mysql_clear_password" + '\0';
                    if (!send(peer, packet(2, change)))
                        break;
                }
            }
            ::close(peer);
        }
    }

    static QByteArray packet(char sequence, const QByteArray &payload)
    {
        const auto size = quint32(payload.size());
        const char header[] = {char(size & 0xff), char((size >> 8) & 0xff), char((size >> 16) & 0xff),
                               sequence};
        return QByteArray(header, sizeof header) + payload;
    }

    // A protocol-10 greeting of a MariaDB server that offers mysql_native_password.
    static QByteArray handshake()
    {
        const quint32 capabilities = 0x1 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x80000;
        QByteArray payload(1, char(10));
        payload += QByteArray("5.5.5-10.11.0-MariaDB") + '\0';
        payload += QByteArray("\x01\0\0\0", 4);   // connection id
        payload += QByteArray("abcdefgh") + '\0'; // scramble, first part
        payload += char(capabilities & 0xff);
        payload += char((capabilities >> 8) & 0xff);
        payload += char(33);                // utf8
        payload += QByteArray("\x02\0", 2); // status
        payload += char((capabilities >> 16) & 0xff);
        payload += char((capabilities >> 24) & 0xff);
        payload += char(21);                          // scramble length
        payload += QByteArray(10, '\0');              // reserved
        payload += QByteArray("ijklmnopqrst") + '\0'; // scramble, second part
        payload += QByteArray("mysql_native_password") + '\0';
        return payload;
    }

    pid_t m_pid = -1;
    int m_bytes = -1;
};
