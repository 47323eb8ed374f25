#include "loginsteps.h"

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
