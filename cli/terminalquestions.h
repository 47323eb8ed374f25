#pragma once

#include "flow/flow.h"
#include "session.h"

#include <exception>
#include <optional>
#include <string>

namespace fenkard::cli {

// The CLI's answers to the command flow: [i/N] on the terminal, naming the server (--force: nothing
// is asked; no terminal: no); the service password from the setting or typed twice on the
// terminal; and the step a failure is named by.
class TerminalQuestions : public FlowQuestions {
public:
    // changeStep: how a failure of the change is named when no statement is at fault. setting: the
    // service password from the environment, when it gave one.
    TerminalQuestions(Invocation &invocation, std::string server, std::string changeStep,
                      std::optional<std::string> setting = {});
    ~TerminalQuestions() override;
    TerminalQuestions(const TerminalQuestions &) = delete;
    TerminalQuestions &operator=(const TerminalQuestions &) = delete;

    bool forced() const override { return m_invocation.force; }
    bool mayLose(const LossQuestion &question) override;
    std::optional<std::string> servicePassword() override;
    void entering(FlowStage stage) override { m_stage = stage; }

    // Why the command did nothing after a question without a yes.
    std::string refusal() const;
    // Where a failure happened: the stage, or during the change the step the failure names.
    std::string failedStep(const std::exception &error) const;

private:
    Invocation &m_invocation;
    std::string m_server;
    std::string m_changeStep;
    std::optional<std::string> m_setting;
    std::string m_lastQuestion;
    bool m_lastWasLog = false; // the last question was of the password staying in a server log
    std::optional<FlowStage> m_stage;
};

// How a failure before the questions are set up is named: the link to the server.
inline constexpr const char *connectStep = "kapcsolódás";

// A failed command's line: where it stopped, then what happened.
std::string failureLine(const std::optional<TerminalQuestions> &answers, const std::exception &error);

} // namespace fenkard::cli
