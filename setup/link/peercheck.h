#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace fenkard {

// Who is at the other end, asked of the kernel before anything secret is sent: a login over TCP
// names a socket path, and anybody could be listening there.

// The user that owns the listening socket a TCP connection (its descriptor) reached, when that
// listener is on this machine; nullopt when the peer is elsewhere or cannot be told.
std::optional<uid_t> tcpListenerOwner(int connectedFd);

// The user of the process listening at a Unix socket path (SO_PEERCRED); nullopt when nothing
// listens there or it cannot be told. Nothing is sent.
std::optional<uid_t> unixListenerOwner(const std::string &path);

} // namespace fenkard
