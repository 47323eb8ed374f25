/*
 * Puts the flow's questions to the person at the terminal and remembers enough to word the outcome
 * afterwards. mayLose() builds the question, keeps it in m_lastQuestion and asks; without a yes,
 * refusal() builds on that same text. entering() records the stage, from which failedStep(), and
 * through it failureLine(), names where a failure happened.
 */
#include "terminalquestions.h"

#include "base/errors.h"
#include "base/wipe.h"
#include "change/changes.h"
#include "schema/statements.h"

namespace fenkard::cli {

TerminalQuestions::TerminalQuestions(Invocation &invocation, std::string server, std::string changeStep,
                                     std::optional<std::string> setting)
    : m_invocation(invocation), m_server(std::move(server)), m_changeStep(std::move(changeStep)),
      m_setting(std::move(setting))
{
    // Moving from an optional leaves it engaged, so this test still sees the parameter; a short
    // string's characters are copied out of its internal buffer, not handed over, and can remain
    // there.
    if (setting)
        wipe(*setting); // what the move left of a short password
}

TerminalQuestions::~TerminalQuestions()
{
    if (m_setting)
        wipe(*m_setting);
}

bool TerminalQuestions::mayLose(const LossQuestion &question)
{
    const std::string service = std::string(statements::serviceUser) + "@" + statements::serviceHost;
    switch (question.command) {
    case FlowCommand::Create:
        // Over a fresh server or what create made, create asks nothing.
        if (question.what.empty())
            return true;
        m_lastQuestion = question.what + " (Kiszolgáló: " + m_server + ".)";
        // --force agrees to losses, not to this: only its own option does.
        m_lastWasLog = question.passwordInLog;
        // The text and the flag are stored before this return, so that refusal() can still quote
        // the question and name the option that agrees to it.
        if (question.passwordInLog && forced())
            return false;
        break;
    case FlowCommand::Removal:
        // Removal always asks: the database goes, whatever it holds.
        m_lastQuestion =
            "A fenkard adatbázis" +
            (question.dropsAccount ? " és a " + service + " szolgáltatási fiók" : std::string()) +
            " törlődik a kiszolgálóról (" + m_server + ")." +
            (question.what.empty() ? "" : " " + question.what);
        break;
    case FlowCommand::Restore:
        m_lastQuestion = question.what + " (Kiszolgáló: " + m_server + ".)";
        break;
    }
    Terminal *terminal = m_invocation.terminal();
    if (!terminal)
        return false; // nobody to say yes
    // The copy sentence joins only the prompt; m_lastQuestion, and so what refusal() works from,
    // stays without it.
    const std::string copy = copySentence(question);
    const std::optional<std::string> answer =
        terminal->ask(m_lastQuestion + (copy.empty() ? "" : " " + copy) + " Folytatja? [i/N] ");
    return saidYes(answer);
}

std::optional<std::string> TerminalQuestions::servicePassword()
{
    if (m_setting) {
        std::optional<std::string> given;
        moveSecret(m_setting, given);
        return given;
    }
    // create does not start without a setting or a terminal.
    Terminal *terminal = m_invocation.terminal();
    return terminal ? terminal->askNewSecret("A " + std::string(statements::serviceUser) + "@" +
                                             statements::serviceHost + " szolgáltatási fiók jelszava: ")
                    : std::nullopt;
}

std::string TerminalQuestions::refusal() const
{
    // Someone who was asked at the terminal and declined gets the ordinary refusal; the option is
    // named where --force is set or there is no terminal.
    if (m_lastWasLog && (forced() || !m_invocation.terminal()))
        return m_lastQuestion + " Ehhez a --password-in-log kapcsolóval lehet hozzájárulni.";
    return cli::refusal(m_invocation, m_lastQuestion);
}

std::string TerminalQuestions::failedStep(const std::exception &error) const
{
    if (!m_stage)
        return connectStep;
    switch (*m_stage) {
    case FlowStage::Check:
        return "meglévő adatok vizsgálata";
    case FlowStage::Account:
        return accountStep;
    case FlowStage::Copy:
        return "másolat készítése";
    case FlowStage::Change:
        break;
    }
    // Only the change stage gets here. An exception that is not a Failed gives a null pointer and
    // is named by m_changeStep, as is a Failed with an empty step.
    const auto *failed = dynamic_cast<const Failed *>(&error);
    return failed && !failed->failure().step.empty() ? failed->failure().step : m_changeStep;
}

std::string failureLine(const std::optional<TerminalQuestions> &answers, const std::exception &error)
{
    return (answers ? answers->failedStep(error) : std::string(connectStep)) + ": " + error.what();
}

} // namespace fenkard::cli
