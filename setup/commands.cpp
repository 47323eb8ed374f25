#include "commands.h"

#include "flow.h"
#include "servicepassword.h"

namespace fenkard {

namespace {

// A script's answers: yes to everything, and the password it was given.
class ScriptedQuestions : public FlowQuestions {
public:
    explicit ScriptedQuestions(const std::string &password) : m_password(password) {}

    bool forced() const override { return true; }
    bool mayLose(const LossQuestion &) override { return true; }
    std::optional<std::string> servicePassword() override { return m_password; }

private:
    const std::string &m_password;
};

} // namespace

void runCreateCommand(BatchRunner &runner, WindowOperations &window, const std::string &password)
{
    checkServicePassword(password);
    ScriptedQuestions answers(password);
    runCreateFlow(runner, window, answers);
}

void runRemoveCommand(BatchRunner &runner, WindowOperations &window)
{
    const std::string none;
    ScriptedQuestions answers(none);
    runRemovalFlow(runner, window, answers);
}

} // namespace fenkard
