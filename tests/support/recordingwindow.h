#pragma once

#include "windowoperations.h"

#include <array>
#include <string>
#include <vector>

// Stands in for the main window: keeps the five progress lines and every notice shown.
struct RecordingWindow : fenkard::WindowOperations {
    std::array<std::string, 5> lines{"1.", "2.", "3.", "4.", "5."};
    std::vector<std::string> notices;

    void setProgressLine(int n, const std::string &text) override { lines.at(n - 1) = text; }
    void showPlainNotice(const std::string &text) override { notices.push_back(text); }
};

inline const std::array<std::string, 5> allTablesDone{
    "1.Cikk tábla létrehozva ", "2.Gép tábla létrehozva ", "3. Partner tábla létrehozva ",
    "4.Szám tábla létrehozva ", "5.Fenkard tábla létrehozva "};
