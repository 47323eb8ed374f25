// restore: reads back a copy that create or drop made before a loss.
#include "change/copylist.h"
#include "flow/flow.h"
#include "printingwindow.h"
#include "registry.h"
#include "terminalquestions.h"

#include <unistd.h>

namespace fenkard::cli {

int runRestore(Invocation &invocation)
{
    std::string file = invocation.arguments.front();
    std::optional<VerifiedCopy> copy;
    try {
        // A number names the tool's copy of that number (copies lists them), unless a file here has
        // that name.
        if (!file.empty() && file.size() <= 6 && file.find_first_not_of("0123456789") == std::string::npos &&
            ::access(file.c_str(), F_OK) != 0)
            file = copyNumbered(static_cast<unsigned>(std::stoul(file))).path;
        // Refused before any link is made when it is not the tool's own copy, unchanged.
        copy.emplace(openVerifiedCopy(file));
    } catch (const std::exception &error) {
        return fail("restore", error.what());
    }
    std::optional<TerminalQuestions> answers;
    try {
        AdminSession session(invocation, invocation.profile);
        answers.emplace(invocation, session.server(), "visszatöltés");
        PrintingWindow window(session.serverLine());
        const FlowResult result = runRestoreFlow(session.query(), window, *answers, *copy);
        if (result.outcome != FlowResult::Outcome::Done)
            return fail("restore", answers->refusal());
    } catch (const std::exception &error) {
        return fail("restore", failureLine(answers, error));
    }
    return success;
}

} // namespace fenkard::cli
