#pragma once

#include <string>

namespace fenkard {

// The two things a command may do to the main window. Texts are UTF-8.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // Gives progress line n (1 to 5) a new text.
    virtual void setProgressLine(int n, const std::string &text) = 0;

    // Shows the plain notice and returns once the user has dismissed it.
    virtual void showPlainNotice(const std::string &text) = 0;

    // Shows a warning about a command that did its work all the same, and returns once the user
    // has read it. A window without a box of its own shows it as a plain notice.
    virtual void showWarning(const std::string &text) { showPlainNotice(text); }
};

} // namespace fenkard
