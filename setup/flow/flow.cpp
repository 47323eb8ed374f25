#include "flow/flow.h"

#include "accounts/serviceaccount.h"
#include "accounts/servicepassword.h"
#include "base/errors.h"
#include "base/wipe.h"
#include "change/backup.h"
#include "change/changes.h"
#include "change/quiet.h"
#include "change/restore.h"
#include "link/commandlock.h"
#include "look/fingerprint.h"
#include "look/look.h"
#include "look/loss.h"
#include "look/precheck.h"
#include "look/seedrow.h"
#include "schema/statements.h"

namespace fenkard {

namespace {

// The link opened afresh (an idle time-out may have closed it) as the command's check begins, and
// kept open however long the user answers or the dumper copies: the command lock, which the
// server frees with the link, holds to the end.
BatchRunner &freshLink(BatchRunner &runner, FlowQuestions &user)
{
    runner.refreshLink();
    user.entering(FlowStage::Check);
    runner.runBatch(statements::keepSessionOpenBatch());
    return runner;
}

// What each command that changes fenkard begins with, in this order: a fresh link, the command
// lock, what fenkard holds now (to tell, right before the first drop, whether anyone changed it
// since), and the one look. Once the look's checks have passed, the application is kept out.
struct Opening {
    Opening(BatchRunner &runner, FlowQuestions &user, LookFor purpose)
        : lock(freshLink(runner, user)), before(fingerprintOfFenkard(runner)), seeds(runner),
          look(lookAtServer(runner, purpose, seeds, &before.objects))
    {
    }

    // Locks the service account for the rest of the command, and stops while the application is
    // connected.
    QuietAccount &keepApplicationOut(BatchRunner &runner)
    {
        quiet.emplace(runner);
        quiet->refuseWhileConnected();
        return *quiet;
    }

    CommandLock lock;
    Fingerprint before;
    SeedRowSession seeds;
    ServerLook look;
    std::optional<QuietAccount> quiet;
};

bool agreed(FlowQuestions &user, const LossQuestion &question)
{
    return user.forced() || user.mayLose(question);
}

std::string lossText(const Loss &loss)
{
    return loss.empty() ? std::string() : describeLoss(loss);
}

// The change, and when it fails after a copy was made, its failure names the copy: the way back.
template <typename Change> void namingCopy(const std::string &copy, const Change &change)
{
    if (copy.empty()) {
        change();
        return;
    }
    const std::string named = " (" + std::string(copyNoticeText) + copy + ")";
    try {
        change();
    } catch (const std::exception &error) {
        rethrowReworded(error, error.what() + named);
    }
}

// Where the copy of what would be lost goes, for the question; "" when none is made. Asked only
// then: a command that loses nothing needs no home for copies.
std::string copyFolderFor(const Loss &loss, bool copies)
{
    return copies && !loss.empty() ? backupFolder() : std::string();
}

constexpr const char *accountSetBeforeCopyText =
    "A szolgáltatási fiók a jelszóházirend miatt már a másolat előtt megkapta a jogait és az új jelszavát; "
    "az adatbázis nem változott.";

constexpr const char *lockLostText =
    "A kiszolgáló a parancs közben bontotta a kapcsolatot (és vele a fenkard-setup zárát), ezért semmi "
    "sem törlődött; ha készült másolat, megmaradt.";

// The copy before a loss: made when anything would be lost, unless the options say no; "" when none.
std::string copyBeforeLoss(BatchRunner &runner, FlowQuestions &user, const Loss &loss,
                           const FlowOptions &options, const std::string &command, CopyScope scope,
                           const std::vector<std::string> &tables, const std::string &serviceAccount = {})
{
    if (loss.empty() || !options.copy)
        return {};
    user.entering(FlowStage::Copy);
    std::vector<CopyManifest::Item> holds;
    for (const LostObject &object : loss.objects)
        holds.push_back({kindName(object.kind), object.name, object.rows, object.table});
    return makeCopy(runner.programLogin(), command, scope, tables, runner.serverIsMariaDB(), serviceAccount,
                    holds);
}

// Right before the first change that can lose anything. The application has been kept out since
// the look's checks; another account (an administrator by hand, a program of its own) may still
// have written, or the application in the moment before its account was locked: then what goes is
// no longer what the question named and the copy holds, and the command stops with nothing
// changed.
void unchangedSinceTheLook(BatchRunner &runner, CommandLock &lock, const Fingerprint &before)
{
    if (!lock.stillHeld())
        raise(FailureKind::LockLostDuringCopy, lockLostText);
    const Fingerprint now = fingerprintOfFenkard(runner);
    if (now != before)
        raise(FailureKind::ChangedMeanwhile,
              "Amióta a parancs megnézte, valaki megváltoztatta a fenkard adatbázist (" +
                  changedObjects(before, now) +
                  "), így a kérdés és a másolat már nem azt fedné, ami törlődne.");
}

// The service account as statements that bring it back after drop --account: made again when
// missing, with its rights. definition: the account as it was before the command (SHOW CREATE
// USER); "" when there is none.
std::string serviceAccountStatements(BatchRunner &runner, const std::string &definition)
{
    if (definition.empty())
        return {};
    if (!definition.starts_with("CREATE USER "))
        throw std::runtime_error(copyFailedText +
                                 std::string("a szolgáltatási fiók leírása nem olvasható ki"));
    std::vector<std::string> account{definition};
    // SHOW GRANTS repeats the password hash (and REQUIRE) after the account: the rights alone are
    // kept.
    const std::string to =
        std::string("TO `") + statements::serviceUser + "`@`" + statements::serviceHost + "`";
    for (const std::string &grant : runner.firstColumn(statements::serviceAccountGrantsQuery())) {
        const auto at = grant.find(to);
        if (at == std::string::npos)
            throw std::runtime_error(copyFailedText +
                                     std::string("a szolgáltatási fiók jogai nem olvashatók ki"));
        const bool passedOn = grant.find(" WITH GRANT OPTION", at) != std::string::npos;
        account.push_back(grant.substr(0, at + to.size()) + (passedOn ? " WITH GRANT OPTION" : ""));
    }
    return statements::serviceAccountRestoreScript(account);
}

std::string withCopyLine(std::string notice, const std::string &copy)
{
    return copy.empty() ? notice : notice + "\r" + copyNoticeText + copy;
}

std::string withNote(std::string notice, const std::string &note)
{
    return note.empty() ? notice : notice + "\r" + note;
}

} // namespace

FlowResult runCreateFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                         const FlowOptions &options)
{
    Opening opening(runner, user, LookFor::Create);
    auto &[lock, before, seeds, look, kept] = opening;
    const std::vector<std::string> tables = checkBeforeCreate(look);
    QuietAccount &quiet = opening.keepApplicationOut(runner);
    const Loss loss = lossOfCreate(look);
    const LossQuestion question{.command = FlowCommand::Create,
                                .what = lossText(loss),
                                .copyFolder = copyFolderFor(loss, options.copy)};
    if (!agreed(user, question))
        return {FlowResult::Outcome::Declined, {}};
    // Asked only now, so that a no above wastes no typing.
    std::optional<std::string> password = user.servicePassword();
    if (!password)
        return {FlowResult::Outcome::NoPassword, {}};
    WipeOnExit forget(*password);
    checkServicePassword(*password);
    // The application logs in with the account's password: replacing it is a loss of its own.
    if (const PasswordStanding standing = servicePasswordStanding(runner, *password);
        standing == PasswordStanding::Different || standing == PasswordStanding::Unknown) {
        const LossQuestion change{.command = FlowCommand::Create,
                                  .what = passwordChangeText(standing),
                                  .copyFolder = {},
                                  .passwordChange = true};
        if (!agreed(user, change))
            return {FlowResult::Outcome::Declined, {}};
    }
    // Where a log would keep the password itself, only a yes to just that lets it go there.
    if (std::string logs = passwordInLogText(runner); !logs.empty() && !options.passwordInLog) {
        const LossQuestion inLog{
            .command = FlowCommand::Create, .what = std::move(logs), .copyFolder = {}, .passwordInLog = true};
        if (!user.mayLose(inLog))
            return {FlowResult::Outcome::Declined, {}};
    }

    std::optional<ServiceAccountStep> account;
    inStep(accountStep, [&] { account.emplace(runner, *password); });
    std::string copy;
    const auto copyAndCheck = [&] {
        copy = copyBeforeLoss(runner, user, loss, options, "create", CopyScope::ScriptTables, tables);
        unchangedSinceTheLook(runner, lock, before);
    };
    // Under a password policy only trying tells whether the server takes the password: the account
    // goes first, so that a refusal stops create before anything is copied. Else it follows the
    // copy, and a copy that fails leaves everything as it was.
    if (!account->passwordPolicies().empty()) {
        user.entering(FlowStage::Account);
        inStep(accountStep, [&] { account->runAccount(runner); });
        try {
            copyAndCheck();
        } catch (const std::exception &error) {
            rethrowReworded(error, error.what() + std::string(" ") + accountSetBeforeCopyText);
        }
    } else {
        copyAndCheck();
    }

    FlowResult result{FlowResult::Outcome::Done, copy};
    user.entering(FlowStage::Change);
    std::optional<std::string> warning;
    namingCopy(result.copy, [&] {
        createDatabase(runner, window, *account);
        // The application may log in again, and the check logs in as it does.
        quiet.release();
        warning = inStep(loginCheckStep, [&] { return checkServiceLogin(runner, *password); });
    });
    lock.release();
    // Nothing of the secret outlives the work: the notice may stay open for long.
    account.reset();
    wipe(*password);
    if (warning)
        window.showWarning(*warning);
    window.showPlainNotice(withNote(withCopyLine(creationNotice, result.copy), quiet.note()));
    return result;
}

FlowResult runRemovalFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                          const FlowOptions &options)
{
    Opening opening(runner, user, LookFor::Removal);
    auto &[lock, before, seeds, look, kept] = opening;
    checkBeforeRemoval(look, options.dropAccount);
    QuietAccount &quiet = opening.keepApplicationOut(runner);
    const Loss loss = lossOfRemoval(look);
    const LossQuestion question{.command = FlowCommand::Removal,
                                .what = lossText(loss),
                                .dropsAccount = options.dropAccount,
                                .copyFolder = copyFolderFor(loss, options.copy)};
    if (!agreed(user, question))
        return {FlowResult::Outcome::Declined, {}};

    const bool withAccount = options.dropAccount && options.copy && !loss.empty();
    FlowResult result{FlowResult::Outcome::Done,
                      copyBeforeLoss(runner, user, loss, options, "drop", CopyScope::WholeDatabase, {},
                                     withAccount ? serviceAccountStatements(runner, quiet.definitionBefore())
                                                 : std::string())};
    unchangedSinceTheLook(runner, lock, before);
    user.entering(FlowStage::Change);
    std::string accountGone;
    namingCopy(result.copy, [&] {
        dropDatabase(runner, window);
        if (options.dropAccount) {
            accountGone = inStep(accountStep, [&] { return dropServiceAccount(runner); });
            quiet.accountDropped();
        }
        quiet.release();
    });
    lock.release();
    std::string notice = removalNotice;
    if (options.dropAccount)
        notice += "\r" + accountGone;
    window.showPlainNotice(withNote(withCopyLine(notice, result.copy), quiet.note()));
    return result;
}

FlowResult runRestoreFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                          const VerifiedCopy &copy)
{
    Opening opening(runner, user, LookFor::Removal);
    auto &[lock, before, seeds, look, kept] = opening;
    checkBeforeRestore(look);
    QuietAccount &quiet = opening.keepApplicationOut(runner);
    const Loss replacedLoss = lossOfRemoval(look);
    const LossQuestion question{.command = FlowCommand::Restore,
                                .what = describeRestore(planRestore(look, copy)),
                                .copyFolder = copyFolderFor(replacedLoss, true)};
    if (!agreed(user, question))
        return {FlowResult::Outcome::Declined, {}};
    // What the reading back replaces is copied first, like any loss: a restore of the wrong copy can
    // be undone with the copy of what it replaced.
    const std::string replaced =
        copyBeforeLoss(runner, user, replacedLoss, {}, "restore", CopyScope::WholeDatabase, {});
    unchangedSinceTheLook(runner, lock, before);
    user.entering(FlowStage::Change);
    // The application stays out until the copy is back whole: it never sees half of it.
    namingCopy(replaced, [&] {
        restoreCopy(runner.programLogin(), copy);
        quiet.release();
    });
    lock.release();
    std::string notice = restoredNoticeText + copy.path;
    if (!replaced.empty())
        notice += "\r" + std::string(replacedCopyText) + replaced;
    window.showPlainNotice(withNote(notice, quiet.note()));
    return {FlowResult::Outcome::Done, replaced};
}

} // namespace fenkard
