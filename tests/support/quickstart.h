#pragma once

#include "Unit0_creat.h"
#include "testserver.h"

// The main window on the throwaway server without the splash's three seconds, for tests that are
// not about start-up.
inline TForm1::Options quickStart(fenkard::ConnectionProfile profile = testserver::profile())
{
    return TForm1::Options{std::move(profile), false};
}
