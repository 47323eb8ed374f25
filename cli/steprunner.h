#pragma once

#include "link/batchrunner.h"

#include <string>

namespace fenkard::cli {

// Passes everything to the real link and remembers which step it is at, so that a failure can
// name it. The batches of the tool's fixed script carry their step; any other is an account
// statement, which holds the password, and is named only as the account step. The login check at
// the end is a step of its own.
class StepRunner : public ForwardingRunner {
public:
    StepRunner(BatchRunner &real, std::string &step) : ForwardingRunner(real), m_step(step) {}

    void runBatch(const StatementBatch &batch) override;
    std::string quotedLiteral(std::string_view value) override;
    unsigned long serverVersion() override;
    bool serverIsMariaDB() override;
    bool linkOverTcp() override;
    std::optional<std::string> firstValueAs(const std::string &user, const std::string &password,
                                            const std::string &sql) override;
    std::optional<std::string> firstValueAsThroughSocket(const std::string &socket, const std::string &user,
                                                         const std::string &password,
                                                         const std::string &sql) override;

private:
    std::string &m_step;
};

inline constexpr const char *connectStep = "kapcsolódás";
inline constexpr const char *accountStep = "szolgáltatási fiók";
// The service account's login after the last table, checked as the application logs in.
inline constexpr const char *loginCheckStep = "bejelentkezés ellenőrzése";

} // namespace fenkard::cli
