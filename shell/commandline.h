#pragma once

#include <optional>

namespace fenkard {

// What the program settles before it builds any window: --help and --version, a wrong argument,
// and a session without a graphical display. Returns the exit status when the program ends here,
// nothing when the windows may start.
std::optional<int> settleWithoutWindow(int argc, const char *const argv[]);

// Whether Qt can open a window here: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM names
// a platform that needs neither (offscreen, vnc...).
bool displayAvailable();

} // namespace fenkard
