#pragma once

#include "base/windowoperations.h"
#include "schema/statements.h"

#include <string>
#include <vector>

// The progress lines as the window starts: "1." to "5.".
inline std::vector<std::string> initialLines()
{
    std::vector<std::string> lines;
    for (const fenkard::statements::TableScript &table : fenkard::statements::tableScripts())
        lines.push_back(std::to_string(table.progressLine) + ".");
    return lines;
}

// The progress lines once every table is made.
inline std::vector<std::string> allTablesDoneLines()
{
    std::vector<std::string> lines;
    for (const fenkard::statements::TableScript &table : fenkard::statements::tableScripts())
        lines.push_back(table.progressText);
    return lines;
}

inline const std::vector<std::string> allTablesDone = allTablesDoneLines();

// Stands in for the main window: keeps the progress lines and every notice shown.
struct RecordingWindow : fenkard::WindowOperations {
    std::vector<std::string> lines = initialLines();
    std::vector<std::string> notices;

    void setProgressLine(int n, const std::string &text) override { lines.at(size_t(n) - 1) = text; }
    void showPlainNotice(const std::string &text) override { notices.push_back(text); }
};
