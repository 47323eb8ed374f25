#include "commands.h"

#include "accounts/servicepassword.h"
#include "base/wipe.h"
#include "flow/flow.h"

namespace fenkard {

namespace {

// A script's answers: yes to everything, and the password it was given, handed over whole so that
// the flow wipes it with its own.
class ScriptedQuestions : public FlowQuestions {
public:
    explicit ScriptedQuestions(std::string &password) : m_password(password) {}

    bool forced() const override { return true; }
    bool mayLose(const LossQuestion &) override { return true; }
    std::optional<std::string> servicePassword() override { return std::move(m_password); }

private:
    std::string &m_password;
};

} // namespace

void runCreateCommand(BatchRunner &runner, WindowOperations &window, std::string password)
{
    WipeOnExit forget(password);
    checkServicePassword(password);
    ScriptedQuestions answers(password);
    runCreateFlow(runner, window, answers);
}

void runRemoveCommand(BatchRunner &runner, WindowOperations &window)
{
    std::string none;
    ScriptedQuestions answers(none);
    runRemovalFlow(runner, window, answers);
}

} // namespace fenkard
