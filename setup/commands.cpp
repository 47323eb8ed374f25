#include "commands.h"

#include "errors.h"
#include "servicepassword.h"
#include "statements.h"

#include <stdexcept>

namespace fenkard {

namespace {

const std::string mask = "********";

void replaceAll(std::string &text, const std::string &secret)
{
    if (secret.empty())
        return;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size()))
        text.replace(at, secret.size(), mask);
}

// A server's syntax error quotes the statement from the error point on, cut at some length, so
// any part of the password may stand there: the quoted fragment goes as a whole.
std::string withoutPassword(std::string text, const std::string &password, const std::string &literal)
{
    const std::string near = "near '";
    if (const auto start = text.find(near); start != std::string::npos) {
        const auto fragment = start + near.size();
        const auto end = text.rfind("' at line");
        text.replace(fragment, (end != std::string::npos && end >= fragment ? end : text.size()) - fragment,
                     mask);
    }
    replaceAll(text, literal);
    replaceAll(text, password);
    return text;
}

// The account step's failures may quote the password: they leave with it masked.
template <typename Action>
void hidingPassword(const std::string &password, const std::string &literal, Action &&action)
{
    try {
        action();
    } catch (const EZSQLException &error) {
        throw EZSQLException(withoutPassword(error.what(), password, literal), error.errorCode());
    } catch (const std::exception &error) {
        throw std::runtime_error(withoutPassword(error.what(), password, literal));
    }
}

} // namespace

void runCreateCommand(BatchRunner &runner, WindowOperations &window, const std::string &password)
{
    checkServicePassword(password);
    std::string literal;
    std::vector<statements::CreateStep> script;
    hidingPassword(password, literal, [&] {
        literal = runner.quotedLiteral(password);
        const auto syntax = statements::accountSyntaxFor(runner.serverVersion(), runner.serverIsMariaDB());
        script = statements::createScript(syntax, literal);
    });
    for (const statements::CreateStep &step : script) {
        if (step.account)
            hidingPassword(password, literal, [&] { runner.runBatch(step.batch); });
        else
            runner.runBatch(step.batch);
        if (step.completes)
            window.setProgressLine(step.completes->progressLine, step.completes->progressText);
    }
    window.showPlainNotice(creationNotice);
}

void runRemoveCommand(BatchRunner &runner, WindowOperations &window)
{
    runner.runBatch(statements::dropDatabaseBatch());
    for (int line = 1; line <= 5; ++line)
        window.setProgressLine(line, "");
    window.showPlainNotice(removalNotice);
}

} // namespace fenkard
