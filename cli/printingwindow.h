#pragma once

#include "base/windowoperations.h"
#include "session.h"

#include <iostream>
#include <string>
#include <utility>

namespace fenkard::cli {

// Stands in for the main window on stdout: a progress line that gets a text and the notice are
// printed one line each, as they happen; a line that is emptied prints nothing. The first line
// (the server a command acts on) comes before the first of them, so that a command that changed
// nothing prints nothing.
class PrintingWindow : public WindowOperations {
public:
    explicit PrintingWindow(std::string firstLine = {}) : m_firstLine(std::move(firstLine)) {}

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
    void print(std::string text)
    {
        if (!m_firstLine.empty())
            std::cout << std::exchange(m_firstLine, {}) << std::endl;
        // The window starts a new line at each CR of a notice; here that is a line of its own.
        for (char &c : text)
            if (c == '\r')
                c = '\n';
        std::cout << text << std::endl;
    }

    std::string m_firstLine;
};

} // namespace fenkard::cli
