// restore: reads back a copy that create or drop made before a loss.
#include "flow.h"
#include "printingwindow.h"
#include "registry.h"
#include "steprunner.h"
#include "terminalquestions.h"

namespace fenkard::cli {

int runRestore(Invocation &invocation)
{
    const std::string &file = invocation.arguments.front();
    std::optional<TerminalQuestions> answers;
    try {
        AdminSession session(invocation, invocation.profile);
        answers.emplace(invocation, session.server(), "visszatöltés");
        PrintingWindow window(session.serverLine());
        const FlowResult result = runRestoreFlow(session.query(), window, *answers, file);
        if (result.outcome != FlowResult::Outcome::Done)
            return fail("restore", answers->refusal());
    } catch (const std::exception &error) {
        return fail("restore",
                    (answers ? answers->failedStep() : std::string(connectStep)) + ": " + error.what());
    }
    return success;
}

} // namespace fenkard::cli
