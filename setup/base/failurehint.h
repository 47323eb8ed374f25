#pragma once

#include <exception>
#include <string>
#include <vector>

namespace fenkard {

// What went wrong and what to do about it, in Hungarian, for the common failures of the server
// link: no server answers, the login is refused, the client library is missing, a time-out, a lost
// link. Both programs show the same text: the window below its message, the CLI after its error
// line.
struct FailureHint {
    std::string text;                  // each command on a line of its own; empty: no hint
    std::vector<std::string> commands; // the commands of the text, as typed: never to be broken

    bool empty() const { return text.empty(); }
};

// What of this machine the hints depend on.
struct Machine {
    bool systemd = false; // the services are systemd's: systemctl, else service
};

// This machine as it runs now: systemd when /run/systemd/system exists.
Machine thisMachine();

// The hint for the failure's kind; empty when it is none of the common ones.
FailureHint failureHint(const std::exception &error, const Machine &machine = thisMachine());

} // namespace fenkard
