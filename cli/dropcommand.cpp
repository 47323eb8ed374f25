// drop: the window's Adatbásis törlése button on a terminal or in a script; with --account the
// service account goes too.
#include "flow/flow.h"
#include "printingwindow.h"
#include "registry.h"
#include "terminalquestions.h"

namespace fenkard::cli {

int runDrop(Invocation &invocation)
{
    std::optional<TerminalQuestions> answers;
    try {
        AdminSession session(invocation, invocation.profile);
        answers.emplace(invocation, session.server(), "törlés");
        PrintingWindow window(session.serverLine());
        const FlowResult result =
            runRemovalFlow(session.query(), window, *answers, {!invocation.noBackup, invocation.dropAccount});
        if (result.outcome != FlowResult::Outcome::Done)
            return fail("drop", answers->refusal());
    } catch (const std::exception &error) {
        return fail("drop", failureLine(answers, error));
    }
    return success;
}

} // namespace fenkard::cli
