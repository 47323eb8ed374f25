#include "link/peercheck.h"

#include "base/filedescriptor.h"

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace fenkard {

namespace {

// An address as /proc/net/tcp and tcp6 write it: the bytes of each 32-bit word in the host's
// order, in hexadecimal capitals.
std::string procAddress(const unsigned char *bytes, std::size_t size)
{
    std::string text;
    for (std::size_t word = 0; word < size; word += 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes + word, 4);
        std::array<char, 9> hex{};
        std::snprintf(hex.data(), hex.size(), "%08X", value);
        text += hex.data();
    }
    return text;
}

struct Listener {
    std::string address;
    unsigned int port = 0;
    uid_t owner = 0;
};

std::vector<Listener> listeners(const char *table)
{
    constexpr const char *listening = "0A";
    std::vector<Listener> found;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        uid_t owner = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner))
            continue;
        const auto colon = local.find(':');
        if (state != listening || colon == std::string::npos)
            continue;
        found.push_back(
            {local.substr(0, colon), unsigned(std::stoul(local.substr(colon + 1), nullptr, 16)), owner});
    }
    return found;
}

// The owner of the listener serving address:port: one bound to that address, or else one bound to
// every address of its family (a listener of IPv6's any address serves IPv4 too).
std::optional<uid_t> ownerOf(const std::string &address, unsigned int port, bool v6)
{
    const std::string any4(8, '0');
    const std::string any6(32, '0');
    std::optional<uid_t> wildcard;
    for (const Listener &listener : listeners(v6 ? "/proc/net/tcp6" : "/proc/net/tcp")) {
        if (listener.port != port)
            continue;
        if (listener.address == address)
            return listener.owner;
        if (listener.address == (v6 ? any6 : any4))
            wildcard = listener.owner;
    }
    if (!wildcard && !v6)
        for (const Listener &listener : listeners("/proc/net/tcp6"))
            if (listener.port == port && listener.address == any6)
                wildcard = listener.owner;
    return wildcard;
}

} // namespace

std::optional<uid_t> tcpListenerOwner(int connectedFd)
{
    sockaddr_storage peer{};
    sockaddr_storage self{};
    socklen_t peerSize = sizeof peer;
    socklen_t selfSize = sizeof self;
    if (::getpeername(connectedFd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0 ||
        ::getsockname(connectedFd, reinterpret_cast<sockaddr *>(&self), &selfSize) != 0 ||
        peer.ss_family != self.ss_family)
        return std::nullopt;
    // A peer on this machine is reached at one of its own addresses: the connection's two ends
    // then have the same one.
    if (peer.ss_family == AF_INET) {
        const auto &to = reinterpret_cast<const sockaddr_in &>(peer);
        const auto &from = reinterpret_cast<const sockaddr_in &>(self);
        if (to.sin_addr.s_addr != from.sin_addr.s_addr)
            return std::nullopt;
        return ownerOf(procAddress(reinterpret_cast<const unsigned char *>(&to.sin_addr), 4),
                       ntohs(to.sin_port), false);
    }
    if (peer.ss_family == AF_INET6) {
        const auto &to = reinterpret_cast<const sockaddr_in6 &>(peer);
        const auto &from = reinterpret_cast<const sockaddr_in6 &>(self);
        if (std::memcmp(&to.sin6_addr, &from.sin6_addr, sizeof to.sin6_addr) != 0)
            return std::nullopt;
        return ownerOf(procAddress(to.sin6_addr.s6_addr, 16), ntohs(to.sin6_port), true);
    }
    return std::nullopt;
}

std::optional<uid_t> unixListenerOwner(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Non-blocking: a listener that never accepts (a full backlog) cannot keep the command waiting.
    const FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace fenkard
