// status: whether the server holds what create makes, as lines or as one JSON object.
#include "registry.h"
#include "status.h"
#include "zquery.h"

#include <cstdio>
#include <iostream>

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

// A JSON string of the text: always valid UTF-8, whatever bytes the text holds (a socket path, a
// table name, a server's message); each byte that is not part of a well-formed sequence becomes
// U+FFFD.
std::string jsonString(std::string_view text)
{
    std::string quoted = "\"";
    while (!text.empty()) {
        const char c = text.front();
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0) {
            quoted += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        if (length > 1) {
            quoted += text.substr(0, length);
        } else if (c == '"') {
            quoted += "\\\"";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
        text.remove_prefix(length);
    }
    return quoted + "\"";
}

const char *boolean(bool value)
{
    return value ? "true" : "false";
}

void printJson(const std::string &server, const StatusReport &report)
{
    std::cout << "{\"ok\": " << boolean(report.ok()) << ", \"server\": " << jsonString(server)
              << ", \"checks\": [";
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
        const StatusCheck &check = report.checks[i];
        std::cout << (i ? ", " : "") << "{\"name\": " << jsonString(check.name)
                  << ", \"ok\": " << boolean(check.ok()) << ", \"made\": " << boolean(check.made())
                  << ", \"text\": " << jsonString(check.text) << "}";
    }
    std::cout << "], \"notes\": [";
    for (std::size_t i = 0; i < report.notes.size(); ++i) {
        const StatusNote &note = report.notes[i];
        std::cout << (i ? ", " : "") << "{\"name\": " << jsonString(note.name)
                  << ", \"text\": " << jsonString(note.text) << "}";
    }
    std::cout << "]}" << std::endl;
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
        const StatusReport report = serverStatus(session.query());
        if (invocation.json) {
            printJson(session.server(), report);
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
            std::cout << "{\"ok\": false, \"error\": " << jsonString(error.what()) << "}" << std::endl;
        return fail("status", error.what());
    }
}

} // namespace fenkard::cli
