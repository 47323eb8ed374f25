// create: the window's Létrehoz button on a terminal or in a script.
#include "accounts/servicepassword.h"
#include "base/scopeexit.h"
#include "base/wipe.h"
#include "flow/flow.h"
#include "printingwindow.h"
#include "registry.h"
#include "terminalquestions.h"

namespace fenkard::cli {

// Works in two stages: the password is found and checked without a server, then the session is
// opened and runCreateFlow() does the work, asking its questions through answers and reporting
// through the window.
int runCreate(Invocation &invocation)
{
    std::optional<std::string> password;
    // Set up before the first step that can fail, so the wipe runs on every way out, early returns
    // included.
    const ScopeExit forget([&password] {
        if (password)
            wipe(*password);
    });
    try {
        std::optional<std::string> given = servicePasswordFromEnvironment();
        moveSecret(given, password);
        // Three cases: a given password is checked here; with none given but a terminal present,
        // the flow asks for it later; with neither, the command ends before it connects.
        if (password)
            checkServicePassword(*password); // before anything reaches the server
        else if (!invocation.terminal())
            return fail("create", std::string("a szolgáltatási fiók jelszava nincs megadva (") +
                                      servicePasswordVariable + " vagy " + servicePasswordFileVariable +
                                      "), és nincs terminál, ahol meg lehetne kérdezni");
    } catch (const std::exception &error) {
        return fail("create", error.what());
    }

    // Declared outside the try because the catch needs it for the failure line. It is still empty
    // there when opening the session is what failed.
    std::optional<TerminalQuestions> answers;
    try {
        AdminSession session(invocation, invocation.profile);
        answers.emplace(invocation, session.server(), "létrehozás", std::move(password));
        PrintingWindow window(session.serverLine());
        const FlowResult result = runCreateFlow(
            session.query(), window, *answers,
            {.copy = !invocation.noBackup, .dropAccount = false, .passwordInLog = invocation.passwordInLog});
        // Declined and NoPassword are the two outcomes reported as failures; whatever else the
        // flow returns ends in success.
        if (result.outcome == FlowResult::Outcome::Declined)
            return fail("create", answers->refusal());
        if (result.outcome == FlowResult::Outcome::NoPassword)
            return fail("create", "nincs jelszó: a bevitel véget ért");
    } catch (const std::exception &error) {
        return fail("create", failureLine(answers, error));
    }
    return success;
}

} // namespace fenkard::cli
