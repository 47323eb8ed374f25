// fenkard-setup-cli: the window tool's commands without a window, for machines without a display
// and for scripts, plus a few for looking after the server. The registry's tables say what the
// command line may hold; each command lives in a file of its own.
#include "base/coredumps.h"
#include "base/descriptors.h"
#include "commandline.h"
#include "registry.h"
#include "terminalencoding.h"

using namespace fenkard;
using namespace fenkard::cli;

int main(int argc, char *argv[])
{
    forbidCoreDumps();
    ensureStandardDescriptors();
    // Everything written to a terminal from here on is escaped and in the terminal's character set.
    TerminalStreams terminalStreams;
    Invocation invocation;
    if (const std::optional<int> status = readCommandLine(argc, argv, invocation))
        return *status;
    if (invocation.json)
        terminalStreams.keepStdoutUtf8();
    return findCommand(invocation.command)->run(invocation);
}
