#pragma once

#include "base/windowoperations.h"
#include "change/changes.h"
#include "change/restore.h"
#include "link/batchrunner.h"

#include <optional>
#include <string>

namespace fenkard {

// Every command that can lose data runs one road, top to bottom, the same for the window and the
// CLI: the link refreshed, the command lock taken, the application kept out (its account locked,
// none of its sessions connected), one look at what would be lost, the user asked, the password
// got, a copy of what goes, a check that nobody else changed fenkard since the look, the change,
// the account unlocked, and its check. The two programs differ only in the few answers below and in
// their WindowOperations.

enum class FlowCommand { Create, Removal, Restore };

// The stage a command has reached, so that a program can name where a failure happened.
// The stages of a command: create sets the service account up before it copies what it would drop.
enum class FlowStage { Check, Account, Copy, Change };

// A question before data goes.
struct LossQuestion {
    FlowCommand command;
    std::string what;            // Hungarian: what would be lost or replaced; "" when nothing would
    bool dropsAccount = false;   // removal takes the service account too
    std::string copyFolder;      // where the copy of what goes is kept; "" when none is made
    bool passwordChange = false; // create replaces the service account's password (what says so)
    bool passwordInLog = false;  // the password itself would stay in a server log (what names it)
};

// What each program answers its own way.
class FlowQuestions {
public:
    virtual ~FlowQuestions() = default;

    // True when the user agreed to everything beforehand (the CLI's --force): nothing is asked.
    virtual bool forced() const { return false; }

    // Asks before data goes; true for yes. Each program decides whether a loss of nothing needs a
    // question at all.
    virtual bool mayLose(const LossQuestion &question) = 0;

    // The service account's password, asked after the yes (create only); nullopt when the user
    // gave none, and nothing changes. The flow checks it, and wipes it before the notice.
    virtual std::optional<std::string> servicePassword() = 0;

    // The command enters a stage.
    virtual void entering(FlowStage) {}
};

struct FlowOptions {
    bool copy = true;         // a copy before any loss; only the CLI may turn it off (--no-backup)
    bool dropAccount = false; // removal drops the service account too
    // create goes on though the password itself would stay in a server log: agreed beforehand
    // (the CLI's --password-in-log); else the user is asked, --force or not
    bool passwordInLog = false;
};

struct FlowResult {
    enum class Outcome { Done, Declined, NoPassword };
    Outcome outcome;
    std::string copy; // the copy made before the loss; "" when none was needed or wanted
};

// Create: ends with the completion notice, with a line naming the copy when one was made.
FlowResult runCreateFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                         const FlowOptions &options = {});

// Removal of the database (and the service account, when the options say so).
FlowResult runRemovalFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                          const FlowOptions &options = {});

// Reads a copy back, one the tool made and unchanged (checked by openVerifiedCopy before any link
// is made): names what it replaces, asks, copies what it replaces, then the mariadb client reads it
// back. The result's copy is that of what it replaced.
FlowResult runRestoreFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                          const VerifiedCopy &copy);

// The completion notices, and the lines they get after it.
inline constexpr const char *creationNotice = "Adatbázis létrehozás befejeződött. ";
inline constexpr const char *removalNotice = "Adatbázis törlése befejeződött. ";
// The lines the completion notices get.
inline constexpr const char *copyNoticeText = "A törölt adatok másolata: ";
inline constexpr const char *restoredNoticeText = "A másolat visszatöltése befejeződött: ";
inline constexpr const char *replacedCopyText = "A lecserélt adatok másolata: ";
// What a question says of the copy made before the loss, followed by its folder and ".".
inline constexpr const char *copyKeptText = "Előtte teljes másolat készül róla ide: ";

// The question's sentence about the copy: "" when none is made.
inline std::string copySentence(const LossQuestion &question)
{
    return question.copyFolder.empty() ? std::string() : copyKeptText + question.copyFolder + ".";
}

} // namespace fenkard
