// status: whether the server holds what create makes, as lines or as one JSON object.
#include "change/quiet.h"
#include "link/zquery.h"
#include "registry.h"
#include "status/status.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace fenkard::cli {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when it is not one
// (a stray continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// The text as valid UTF-8, whatever bytes it holds (a socket path, a table name, a server's message):
// each byte that is not part of a well-formed sequence becomes U+FFFD of its own, where the JSON
// library's replacement would take a cut sequence as one.
std::string wellFormed(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            result += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return result;
}

void printJson(const nlohmann::ordered_json &json)
{
    std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

nlohmann::ordered_json reportJson(const std::string &server, const StatusReport &report)
{
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const StatusCheck &check : report.checks)
        checks.push_back({{"name", wellFormed(check.name)},
                          {"ok", check.ok()},
                          {"made", check.made()},
                          {"text", wellFormed(check.text)}});
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const StatusNote &note : report.notes)
        notes.push_back({{"name", wellFormed(note.name)}, {"text", wellFormed(note.text)}});
    return {{"ok", report.ok()},
            {"server", wellFormed(server)},
            {"checks", std::move(checks)},
            {"notes", std::move(notes)}};
}

const char *prefixOf(const StatusCheck &check)
{
    switch (check.state) {
    case StatusCheck::State::Matches:
        return "rendben: ";
    case StatusCheck::State::Differs:
        return "ELTÉR: ";
    case StatusCheck::State::NotMade:
        break;
    }
    return "nem ellenőrizhető: ";
}

} // namespace

int runStatus(Invocation &invocation)
{
    try {
        AdminSession session(invocation, invocation.profile);
        StatusReport report = serverStatus(session.query());
        // Whose lock it is, which the server cannot tell: this user's note of a command cut short.
        if (interruptedLockFound(session.query()))
            report.notes.push_back({"account-lock-interrupted",
                                    std::string(interruptedLockText) +
                                        " A következő create, drop vagy restore feloldja (vagy: ALTER USER "
                                        "'fenkard'@'localhost' ACCOUNT UNLOCK)."});
        if (invocation.json) {
            printJson(reportJson(session.server(), report));
        } else {
            session.printServer();
            for (const StatusCheck &check : report.checks)
                std::cout << prefixOf(check) << check.text << '\n';
            for (const StatusNote &note : report.notes)
                std::cout << "megjegyzés: " << note.text << '\n';
            std::cout.flush();
        }
        return report.ok() ? success : failure;
    } catch (const std::exception &error) {
        if (invocation.json)
            printJson({{"ok", false}, {"error", wellFormed(error.what())}});
        return fail("status", error.what());
    }
}

} // namespace fenkard::cli
