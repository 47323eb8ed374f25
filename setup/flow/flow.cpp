#include "flow/flow.h"

#include "accounts/serviceaccount.h"
#include "accounts/servicepassword.h"
#include "base/errors.h"
#include "base/wipe.h"
#include "change/backup.h"
#include "change/changes.h"
#include "change/restore.h"
#include "change/tablehold.h"
#include "link/commandlock.h"
#include "look/look.h"
#include "look/loss.h"
#include "look/precheck.h"
#include "look/seedrow.h"
#include "schema/statements.h"

#include <algorithm>

namespace fenkard {

namespace {

// The command lock, held from before the first look to the end. While the user answers, the
// server may close an idle link, and the lock goes with it: after each answer the link is opened
// again when needed and the lock taken once more (the server counts a second take by the session
// that holds it), so that what follows runs under it for certain.
class HeldLock {
public:
    explicit HeldLock(BatchRunner &runner) : m_runner(runner) { m_first.emplace(runner); }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

    void reassert()
    {
        m_again.reset();
        m_runner.refreshLink();
        m_again.emplace(m_runner);
    }

    // Whether the lock held through a long step (a copy): the server frees it when it closes the
    // link, and another command may then have run.
    bool stillHeld() noexcept { return m_again ? m_again->stillHeld() : m_first && m_first->stillHeld(); }

    // Before a notice, which the user may leave open for long.
    void release() noexcept
    {
        m_again.reset();
        m_first.reset();
    }

private:
    BatchRunner &m_runner;
    std::optional<CommandLock> m_first;
    std::optional<CommandLock> m_again;
};

// The link opened afresh (an idle time-out may have closed it) as the command's check begins.
BatchRunner &freshLink(BatchRunner &runner, FlowQuestions &user)
{
    runner.refreshLink();
    user.entering(FlowStage::Check);
    return runner;
}

// What each command that changes fenkard begins with, in this order: a fresh link, the command
// lock, the seed rows' session and the first look.
struct Opening {
    Opening(BatchRunner &runner, FlowQuestions &user, LookFor purpose)
        : lock(freshLink(runner, user)), seeds(runner), look(lookAtServer(runner, purpose, seeds))
    {
    }

    HeldLock lock;
    SeedRowSession seeds;
    ServerLook look;
};

bool agreed(FlowQuestions &user, LossQuestion question)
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

// The command's link while its tables are held still from the copy to the drop: each drop lets go
// of what it drops as soon as it waits for it.
class HoldingRunner : public ForwardingRunner {
public:
    HoldingRunner(BatchRunner &real, std::optional<TableHold> &hold) : ForwardingRunner(real), m_hold(hold) {}

    void runBatch(const StatementBatch &batch) override
    {
        if (!m_hold) {
            real().runBatch(batch);
            return;
        }
        if (batch.text() == statements::dropDatabaseBatch().text()) {
            m_hold->runLettingGo(batch, m_held);
            return;
        }
        for (const std::string &table : m_held)
            if (const StatementBatch *drop = statements::dropTableBatch(table);
                drop && drop->text() == batch.text()) {
                m_hold->runLettingGo(batch, {table});
                return;
            }
        real().runBatch(batch);
    }

    // What the hold covers, to be let go by the drops.
    void holding(std::vector<std::string> tables) { m_held = std::move(tables); }

private:
    std::optional<TableHold> &m_hold;
    std::vector<std::string> m_held;
};

// The tables of fenkard there now that reading the copy back replaces.
std::vector<std::string> replacedTables(const RestorePlan &plan, const std::vector<std::string> &present)
{
    std::vector<std::string> tables;
    for (const CopiedObject &object : plan.objects)
        if (object.kind == CopiedObject::Kind::Table &&
            std::find(present.begin(), present.end(), object.name) != present.end())
            tables.push_back(object.name);
    return tables;
}

// One group for each table: a script drops them one after the other.
std::vector<std::vector<std::string>> eachOnItsOwn(const std::vector<std::string> &tables)
{
    std::vector<std::vector<std::string>> groups;
    for (const std::string &table : tables)
        groups.push_back({table});
    return groups;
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

// How often a copy is made again when the link (and the lock) was lost while it was made.
constexpr int copyAttempts = 3;
constexpr const char *lockLostText =
    "A kiszolgáló a másolat készítése közben többször is bontotta a kapcsolatot (és vele a fenkard-setup "
    "zárát), ezért semmi sem törlődött; a másolatok megmaradtak.";

// The copy before a loss: made when anything would be lost, unless the options say no; "" when none.
// The link is kept open however long the dumper takes, so that the lock holds through it.
std::string copyBeforeLoss(BatchRunner &runner, FlowQuestions &user, const Loss &loss,
                           const FlowOptions &options, const std::string &command, CopyScope scope,
                           const std::vector<std::string> &tables, const std::string &serviceAccount = {})
{
    if (loss.empty() || !options.copy)
        return {};
    user.entering(FlowStage::Copy);
    runner.runBatch(statements::keepSessionOpenBatch());
    std::vector<CopyManifest::Item> holds;
    for (const LostObject &object : loss.objects)
        holds.push_back({kindName(object.kind), object.name, object.rows, object.table});
    return makeCopy(runner.programLogin(), command, scope, tables, runner.serverIsMariaDB(), serviceAccount,
                    holds);
}

// Right before the change, with the lock held: what would be lost, looked at again with the tables
// held still (the look takes the hold), agreed to and copied. When more would go than the user
// agreed to, the tables are let go while the user is asked again about what goes now. Should the
// lock have been lost during the copy after all, everything is looked at again (and asked again,
// and copied again): another command may have run meanwhile. nullopt when the user declines.
template <typename Look, typename Copy>
std::optional<std::string>
agreedAndCopied(FlowQuestions &user, HeldLock &lock, std::optional<TableHold> &hold, Loss agreedLoss,
                LossQuestion question, bool copies, const Look &look, const Copy &copy)
{
    for (int attempt = 1;;) {
        lock.reassert();
        Loss now = look();
        if (!user.forced() && !now.within(agreedLoss)) {
            hold.reset(); // the application is not kept waiting while the user reads
            question.what = changedMeanwhileText + lossText(now);
            question.again = true;
            question.copyFolder = copyFolderFor(now, copies);
            if (!user.mayLose(question))
                return std::nullopt;
            agreedLoss = std::move(now);
            continue;
        }
        std::string made = copy(now);
        if (made.empty() || lock.stillHeld())
            return made;
        if (attempt++ == copyAttempts)
            raise(FailureKind::LockLostDuringCopy, lockLostText);
        agreedLoss = std::move(now);
    }
}

// How often the tables are held and looked at again when more tables are there than were held.
constexpr int holdAttempts = 3;

// The look under the lock. When the command copies, the tables it would drop are held still from
// before the look (as the last look found them, in the groups the command lets go of one by one),
// so that no write lands unseen between the look and the drop; should the look find more of them
// than were held, or one held be gone, they are held again as they are now and looked at again.
// Else it fails as a copy that could not be made: nothing has changed yet.
template <typename TablesOf, typename Groups>
ServerLook heldLook(BatchRunner &runner, LookFor purpose, SeedRowSession &seeds,
                    std::optional<TableHold> &hold, HoldingRunner &holding, bool copies,
                    const ServerLook &last, const TablesOf &tablesOf, const Groups &groups)
{
    std::vector<std::string> held = tablesOf(last);
    for (int attempt = 1;; ++attempt) {
        hold.reset();
        holding.holding({});
        if (copies && !held.empty()) {
            try {
                hold.emplace(runner, groups(held));
            } catch (const EZSQLException &error) {
                constexpr unsigned int noSuchTable = 1146;
                if (error.errorCode() == noSuchTable && attempt < holdAttempts) {
                    held = tablesOf(lookAtServer(runner, purpose, seeds));
                    continue;
                }
                rethrowReworded(error, copyFailedText + std::string(error.what()));
            } catch (const std::exception &error) {
                rethrowReworded(error, copyFailedText + std::string(error.what()));
            }
            holding.holding(held);
        }
        ServerLook look = lookAtServer(runner, purpose, seeds);
        const std::vector<std::string> now = tablesOf(look);
        const bool allHeld = std::all_of(now.begin(), now.end(), [&held](const std::string &table) {
            return std::find(held.begin(), held.end(), table) != held.end();
        });
        if (!copies || allHeld)
            return look;
        if (attempt == holdAttempts)
            throw std::runtime_error(
                copyFailedText + std::string("a fenkard táblái a vizsgálat közben újra és újra változtak"));
        held = now;
    }
}

// The service account as statements that bring it back after drop --account: made again when
// missing, with its rights. "" when there is none.
std::string serviceAccountStatements(BatchRunner &runner)
{
    // The server's error for an account that is not there.
    constexpr unsigned int noSuchAccount = 1133;
    std::optional<std::string> definition;
    try {
        definition = runner.firstValue(statements::serviceAccountDefinitionQuery());
    } catch (const EZSQLException &error) {
        if (error.errorCode() == noSuchAccount)
            return {};
        rethrowReworded(error, copyFailedText +
                                   std::string("a szolgáltatási fiók leírása nem olvasható ki (") +
                                   error.what() + ")");
    }
    if (!definition || !definition->starts_with("CREATE USER "))
        throw std::runtime_error(copyFailedText +
                                 std::string("a szolgáltatási fiók leírása nem olvasható ki"));
    std::string text = "\n-- fenkard-setup: a " + std::string(statements::serviceUser) + "@" +
                       statements::serviceHost + " szolgáltatási fiók\nCREATE USER IF NOT EXISTS " +
                       definition->substr(12) + ";\n";
    // SHOW GRANTS repeats the password hash (and REQUIRE) after the account: read back over an
    // account that exists again, that would set its password back. The rights alone are kept.
    const std::string account =
        std::string("TO `") + statements::serviceUser + "`@`" + statements::serviceHost + "`";
    for (const std::string &grant : runner.firstColumn(statements::serviceAccountGrantsQuery())) {
        const auto to = grant.find(account);
        if (to == std::string::npos)
            throw std::runtime_error(copyFailedText +
                                     std::string("a szolgáltatási fiók jogai nem olvashatók ki"));
        const bool passedOn = grant.find(" WITH GRANT OPTION", to) != std::string::npos;
        text += grant.substr(0, to + account.size()) + (passedOn ? " WITH GRANT OPTION" : "") + ";\n";
    }
    return text;
}

std::string withCopyLine(std::string notice, const std::string &copy)
{
    return copy.empty() ? notice : notice + "\r" + copyNoticeText + copy;
}

// Whether reading the copy back now replaces nothing the user was not told of: no object that has
// appeared since, no table with more rows.
bool sameOrLess(const RestorePlan &now, const RestorePlan &told)
{
    return std::all_of(now.objects.begin(), now.objects.end(), [&told](const CopiedObject &object) {
        return !object.exists ||
               std::any_of(told.objects.begin(), told.objects.end(), [&object](const CopiedObject &seen) {
                   return seen.name == object.name && seen.kind == object.kind && seen.exists &&
                          object.rows <= seen.rows;
               });
    });
}

} // namespace

FlowResult runCreateFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                         const FlowOptions &options)
{
    Opening opening(runner, user, LookFor::Create);
    auto &[lock, seeds, look] = opening;
    // Checked before the question too, so that it never names rows of a view as a table's.
    checkBeforeCreate(look, options.copy);
    const Loss first = lossOfCreate(look);
    LossQuestion question{.command = FlowCommand::Create,
                          .what = lossText(first),
                          .copyFolder = copyFolderFor(first, options.copy)};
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

    std::vector<std::string> tables;
    std::optional<TableHold> hold;
    HoldingRunner holding(runner, hold);
    std::optional<ServiceAccountStep> account;
    const std::optional<std::string> copy = agreedAndCopied(
        user, lock, hold, first, question, options.copy,
        [&] {
            // Each table held on its own: the script drops them one after the other.
            look = heldLook(
                runner, LookFor::Create, seeds, hold, holding, options.copy, look,
                [](const ServerLook &seen) { return seen.existingScriptTables(); }, eachOnItsOwn);
            tables = checkBeforeCreate(look, options.copy);
            return lossOfCreate(look);
        },
        [&](const Loss &now) {
            if (!account)
                account.emplace(holding, *password);
            // Under a password policy only trying tells whether the server takes the password: the
            // account goes first, so that a refusal stops create before anything is copied. Else
            // it follows the copy, and a copy that fails leaves everything as it was.
            if (!account->passwordPolicies().empty() && !account->done()) {
                user.entering(FlowStage::Account);
                account->runAccount(holding);
                try {
                    return copyBeforeLoss(runner, user, now, options, "create", CopyScope::ScriptTables,
                                          tables);
                } catch (const std::exception &error) {
                    rethrowReworded(error, error.what() + std::string(" ") + accountSetBeforeCopyText);
                }
            }
            return copyBeforeLoss(runner, user, now, options, "create", CopyScope::ScriptTables, tables);
        });
    if (!copy)
        return {FlowResult::Outcome::Declined, {}};

    FlowResult result{FlowResult::Outcome::Done, *copy};
    user.entering(FlowStage::Change);
    std::optional<std::string> warning;
    namingCopy(result.copy, [&] {
        if (!account)
            inStep(accountStep, [&] { account.emplace(holding, *password); });
        warning = createDatabase(holding, window, *account, *password);
    });
    hold.reset();
    lock.release();
    // Nothing of the secret outlives the work: the notice may stay open for long.
    wipe(*password);
    if (warning)
        window.showWarning(*warning);
    window.showPlainNotice(withCopyLine(creationNotice, result.copy));
    return result;
}

FlowResult runRemovalFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                          const FlowOptions &options)
{
    Opening opening(runner, user, LookFor::Removal);
    auto &[lock, seeds, look] = opening;
    checkBeforeRemoval(look, options.dropAccount, options.copy);
    const Loss first = lossOfRemoval(look);
    LossQuestion question{.command = FlowCommand::Removal,
                          .what = lossText(first),
                          .dropsAccount = options.dropAccount,
                          .copyFolder = copyFolderFor(first, options.copy)};
    if (!agreed(user, question))
        return {FlowResult::Outcome::Declined, {}};

    std::optional<TableHold> hold;
    HoldingRunner holding(runner, hold);
    const std::optional<std::string> copy = agreedAndCopied(
        user, lock, hold, first, question, options.copy,
        [&] {
            // All held as one: the database goes in one statement.
            look = heldLook(
                runner, LookFor::Removal, seeds, hold, holding, options.copy, look,
                [](const ServerLook &seen) { return seen.holdableTables(); },
                [](const std::vector<std::string> &tables) {
                    return std::vector<std::vector<std::string>>{tables};
                });
            checkBeforeRemoval(look, options.dropAccount, options.copy);
            return lossOfRemoval(look);
        },
        [&](const Loss &now) {
            const bool withAccount = options.dropAccount && options.copy && !now.empty();
            return copyBeforeLoss(runner, user, now, options, "drop", CopyScope::WholeDatabase, {},
                                  withAccount ? serviceAccountStatements(runner) : std::string());
        });
    if (!copy)
        return {FlowResult::Outcome::Declined, {}};

    FlowResult result{FlowResult::Outcome::Done, *copy};
    user.entering(FlowStage::Change);
    std::string accountGone;
    namingCopy(result.copy, [&] {
        dropDatabase(holding, window);
        hold.reset();
        if (options.dropAccount)
            accountGone = inStep(accountStep, [&] { return dropServiceAccount(runner); });
    });
    hold.reset();
    lock.release();
    std::string notice = removalNotice;
    if (options.dropAccount)
        notice += "\r" + accountGone;
    window.showPlainNotice(withCopyLine(notice, result.copy));
    return result;
}

FlowResult runRestoreFlow(BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                          const std::string &file)
{
    // Refused before anything else when it is not a copy of the tool's own, unchanged.
    const VerifiedCopy copy = openVerifiedCopy(file);
    Opening opening(runner, user, LookFor::Removal);
    auto &[lock, seeds, look] = opening;
    checkBeforeRestore(look);
    RestorePlan told = planRestore(look, copy);
    LossQuestion question{.command = FlowCommand::Restore,
                          .what = describeRestore(told),
                          .copyFolder = copyFolderFor(lossOfRemoval(look), true)};
    if (!agreed(user, question))
        return {FlowResult::Outcome::Declined, {}};
    // What the reading back replaces is copied first, like any loss: a restore of the wrong copy can
    // be undone with the copy of what it replaced.
    std::string replaced;
    std::optional<TableHold> hold;
    HoldingRunner holding(runner, hold);
    for (int attempt = 1;; ++attempt) {
        lock.reassert();
        // The tables it replaces are held still from this look until the reading back drops each.
        look = heldLook(
            runner, LookFor::Removal, seeds, hold, holding, true, look,
            [&told](const ServerLook &seen) { return replacedTables(told, seen.holdableTables()); },
            eachOnItsOwn);
        checkBeforeRestore(look);
        RestorePlan now = planRestore(look, copy);
        const Loss loss = lossOfRemoval(look);
        if (!user.forced() && !sameOrLess(now, told)) {
            hold.reset(); // the application is not kept waiting while the user reads
            question.what = changedMeanwhileText + describeRestore(now);
            question.again = true;
            question.copyFolder = copyFolderFor(loss, true);
            if (!user.mayLose(question))
                return {FlowResult::Outcome::Declined, {}};
            told = std::move(now);
            continue;
        }
        replaced = copyBeforeLoss(runner, user, loss, {}, "restore", CopyScope::WholeDatabase, {});
        if (replaced.empty() || lock.stillHeld())
            break;
        if (attempt == copyAttempts)
            raise(FailureKind::LockLostDuringCopy, lockLostText);
    }
    user.entering(FlowStage::Change);
    runner.runBatch(statements::keepSessionOpenBatch());
    namingCopy(replaced, [&] {
        const auto readBack = [&] { restoreCopy(runner.programLogin(), copy); };
        if (hold)
            hold->runWatchingLogin(readBack);
        else
            readBack();
    });
    hold.reset();
    lock.release();
    std::string notice = restoredNoticeText + file;
    if (!replaced.empty())
        notice += "\r" + std::string(replacedCopyText) + replaced;
    window.showPlainNotice(notice);
    return {FlowResult::Outcome::Done, replaced};
}

} // namespace fenkard
