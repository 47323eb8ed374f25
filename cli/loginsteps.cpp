#include "loginsteps.h"

#include "link/commandlock.h"

#include <iostream>

namespace fenkard::cli {

int runLoginSteps(Invocation &invocation, const std::string &command, const std::string &user,
                  void (*checkName)(const std::string &),
                  const std::function<std::vector<accounts::LoginStep>(BatchRunner &)> &stepsOf,
                  const std::string &unchanged)
{
    try {
        checkName(user);
        LoginSession session(invocation);
        // Taken before the rules read the accounts and held until the change is made: two runs
        // for two administrators would otherwise each count the other one and drop both.
        const CommandLock lock(session.query());
        const std::vector<accounts::LoginStep> steps = stepsOf(session.query());
        for (const accounts::LoginStep &step : steps) {
            session.query().runBatch(step.batch);
            std::cout << step.done << '\n';
        }
        if (steps.empty())
            std::cout << unchanged << '\n';
        std::cout.flush();
    } catch (const std::exception &error) {
        return fail(command, error.what());
    }
    return success;
}

} // namespace fenkard::cli
