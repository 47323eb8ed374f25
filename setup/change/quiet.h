#pragma once

#include "base/filedescriptor.h"
#include "link/batchrunner.h"

#include <string>

namespace fenkard {

// Keeps the application out while a command that may lose or rewrite what it wrote runs. The
// application logs in as the service account: the account is locked for the command (new logins
// are refused by the server itself) and the command goes on only while none of its sessions is
// connected. Nothing is held and nothing is guessed: what is connected is named, and the command
// changes nothing until the user has closed it.
//
// The lock is the command's own only when it made it: an account an administrator locked stays
// locked. Before locking, a file of this user's private state says so; it goes once the account is
// unlocked again. A command killed meanwhile leaves both, and the next one (or status) tells that
// lock from an administrator's by the file, says so, and lifts it at its end.
class QuietAccount {
public:
    // Refuses a login as the service account itself (it would lock itself out), then locks the
    // account unless it is missing or locked already. Servers without account locks (MariaDB
    // before 10.4.2, MySQL before 8.0) are only looked at for sessions.
    explicit QuietAccount(BatchRunner &runner);
    // Unlocks what it locked, if the command ended without release().
    ~QuietAccount();
    QuietAccount(const QuietAccount &) = delete;
    QuietAccount &operator=(const QuietAccount &) = delete;

    // Throws naming each session of the service account that is connected (id, host, since when,
    // what it runs): the command then changes nothing.
    void refuseWhileConnected();

    // The account went with the command (drop --account): nothing is left to unlock.
    void accountDropped();

    // Unlocks the account when the command locked it (or found the lock of an interrupted one).
    void release();

    // The account's definition as it stood before the command (SHOW CREATE USER); "" when missing.
    const std::string &definitionBefore() const { return m_definition; }

    // A line for the completion notice: an interrupted command's lock found and lifted; "" when none.
    std::string note() const;

private:
    void forgetState() noexcept;

    BatchRunner &m_runner;
    std::string m_definition;
    std::string m_stateFile; // the state file's name in its folder
    FileDescriptor m_stateFolder;
    bool m_ours = false;        // unlocked at the end
    bool m_interrupted = false; // the lock was an interrupted command's
};

// Whether an earlier command of this user, on the server the link reaches, was interrupted while
// it kept the application out, leaving the service account locked (status says so).
bool interruptedLockFound(BatchRunner &runner);

// What a command and status say of it.
inline constexpr const char *interruptedLockText =
    "Egy korábbi, félbeszakadt fenkard-setup parancs zárolva hagyta a fenkard@localhost szolgáltatási "
    "fiókot, így az alkalmazás nem tud belépni.";

} // namespace fenkard
