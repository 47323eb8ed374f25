#pragma once

#include "session.h"
#include "windowoperations.h"

#include <iostream>
#include <string>

namespace fenkard::cli {

// Stands in for the main window on stdout: a progress line that gets a text and the notice are
// printed one line each, as they happen; a line that is emptied prints nothing.
class PrintingWindow : public WindowOperations {
public:
    void setProgressLine(int, const std::string &text) override
    {
        if (!text.empty())
            print(text);
    }

    void showPlainNotice(const std::string &text) override { print(text); }

    // Beside the failures, on stderr; the command still succeeds.
    void showWarning(const std::string &text) override
    {
        std::cerr << program << ": figyelmeztetés: " << text << std::endl;
    }

private:
    static void print(std::string text)
    {
        // The window starts a new line at each CR of a notice; here that is a line of its own.
        for (char &c : text)
            if (c == '\r')
                c = '\n';
        std::cout << text << std::endl;
    }
};

} // namespace fenkard::cli
