// status: whether the server holds what create makes, as lines or as one JSON object.
#include "registry.h"
#include "status.h"
#include "zquery.h"

#include <cstdio>
#include <iostream>

namespace fenkard::cli {

namespace {

std::string jsonString(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                quoted += escaped;
            } else {
                quoted += c; // UTF-8 passes as it is
            }
        }
    }
    return quoted + "\"";
}

void printJson(const std::string &server, const StatusReport &report)
{
    std::cout << "{\"ok\": " << (report.ok() ? "true" : "false") << ", \"server\": " << jsonString(server)
              << ", \"checks\": [";
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
        const StatusCheck &check = report.checks[i];
        std::cout << (i ? ", " : "") << "{\"name\": " << jsonString(check.name)
                  << ", \"ok\": " << (check.ok ? "true" : "false") << ", \"text\": " << jsonString(check.text)
                  << "}";
    }
    std::cout << "]}" << std::endl;
}

} // namespace

int runStatus(Invocation &invocation)
{
    try {
        AdminSession session(invocation, invocation.profile);
        const StatusReport report = serverStatus(session.query());
        if (invocation.json) {
            printJson(session.server(), report);
        } else {
            session.printServer();
            for (const StatusCheck &check : report.checks)
                std::cout << (check.ok ? "rendben: " : "ELTÉR: ") << check.text << '\n';
            std::cout.flush();
        }
        return report.ok() ? success : failure;
    } catch (const std::exception &error) {
        if (invocation.json)
            std::cout << "{\"ok\": false, \"error\": " << jsonString(error.what()) << "}" << std::endl;
        return fail("status", error.what());
    }
}

} // namespace fenkard::cli
