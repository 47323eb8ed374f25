/*
 * Turns the command line into an Invocation, or into the exit status of a run that is already
 * over. parse matches each argument against the option table, applies options as it meets them and
 * keeps a list of them, then checks that list and the argument counts against the command. Usage
 * errors travel as exceptions from parse to readCommandLine, which turns them into a status.
 */
#include "commandline.h"
#include "base/text.h"
#include "registry.h"

#include <string_view>
#include <unistd.h>

namespace fenkard::cli {

namespace {

// An argument may be a password typed in the wrong place: only a plain option name is repeated.
std::string unknownOption(std::string_view argument)
{
    // The value is cut off before the check, so "--foo=Abc1" is reported as "--foo", while "--Foo"
    // gets the general message because of its capital letter.
    const std::string_view name = argument.substr(0, argument.find('='));
    if (name.size() > 32 || name.find_first_not_of("-abcdefghijklmnopqrstuvwxyz") != name.npos)
        return "ismeretlen kapcsoló";
    return "ismeretlen kapcsoló: " + std::string(name);
}

std::string longName(const Option &option)
{
    return std::string("--") + option.name;
}

// The option an argument names, and the value glued to it: "--name=VALUE", "-xVALUE".
struct Match {
    // Points into the list options() gives, so that list must outlive the loop in match; null
    // means no option fits.
    const Option *option = nullptr;
    // No value and an empty value differ: "--name=" carries an empty one, so parse does not take
    // the next argument for it.
    std::optional<std::string> value;
};

Match match(std::string_view argument)
{
    for (const Option &option : options()) {
        const std::string name = longName(option);
        if (argument == name)
            return {&option, std::nullopt};
        // The "=" is part of the comparison, so a longer name that merely begins with this one
        // does not match.
        if (argument.starts_with(name + "="))
            return {&option, std::string(argument.substr(name.size() + 1))};
        if (option.letter && argument.size() >= 2 && argument[0] == '-' && argument[1] == option.letter) {
            if (argument.size() == 2)
                return {&option, std::nullopt};
            // "-fx" is no -f; "-pSECRET" is a password in the wrong place.
            if (option.value || option.valueRefused)
                return {&option, std::string(argument.substr(2))};
        }
    }
    return {};
}

std::string commandNames()
{
    std::vector<std::string> names;
    for (const Command &command : commands())
        names.emplace_back(command.name);
    return joined(names);
}

std::string notTaken(const Command &command, const Option &option)
{
    const std::string head = longName(option) + ": a " + command.name + " parancs nem fogadja";
    if (option.scope == Scope::connection)
        return head + ", mert nem kapcsolódik a kiszolgálóhoz";
    return head + " (csak: " + commandsTaking(option) + ")";
}

// The command to run, with the invocation filled in; nullptr when an option has answered, with
// the status it ended with.
const Command *parse(int argc, char *argv[], Invocation &invocation, int &answered)
{
    // The option files as the MariaDB client tools read them, unless the first option says
    // otherwise; their port counts where the command line gives none.
    invocation.profile.optionFiles = OptionFiles{program, "", ""};
    invocation.profile.port = 0;

    std::optional<std::string> commandName;
    // Kept until the loop ends, because options may stand before the command that decides whether
    // they are allowed.
    std::vector<const Option *> given;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" counts as a plain argument, and so does everything after "--". The first
        // plain argument is the command, the rest are its own.
        if (optionsEnded || !argument.starts_with('-') || argument == "-") {
            if (!commandName)
                commandName = argument;
            else
                invocation.arguments.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        auto [option, value] = match(argument);
        if (!option)
            throw UsageError(unknownOption(argument));
        if (option->scope == Scope::first && i != 1)
            throw UsageError(longName(*option) + ": csak a parancssor első kapcsolója lehet");
        if (!option->value && value)
            throw UsageError(option->valueRefused ? option->valueRefused
                                                  : longName(*option) + ": nem kap értéket");
        if (option->value && !value) {
            // An option that must come first takes its value only after "=", never from the next
            // argument.
            if (option->scope == Scope::first)
                throw UsageError(longName(*option) + ": az értéke =-vel adható meg: " + longName(*option) +
                                 "=" + option->value);
            if (i + 1 >= argc)
                throw UsageError("hiányzik a kapcsoló értéke: " + std::string(argument));
            // The next argument is taken whatever it looks like, even with a leading "-"; the
            // increment keeps the loop from reading it again.
            value = argv[++i];
        }
        // Ends the parse at once: later arguments go unread, and no command is needed.
        if (option->answer) {
            answered = option->answer();
            return nullptr;
        }
        option->apply(invocation, value.value_or(""));
        given.push_back(option);
    }

    if (!commandName)
        throw UsageError("hiányzik a parancs");
    const Command *command = findCommand(*commandName);
    if (!command)
        throw UsageError("ismeretlen parancs (" + commandNames() + " lehet)");
    for (const Option *option : given)
        if (!takes(*command, *option))
            throw UsageError(notTaken(*command, *option));
    if (invocation.arguments.size() > maxArguments(*command))
        throw UsageError("fölösleges argumentum a parancs után");
    if (invocation.arguments.size() < minArguments(*command))
        throw UsageError(std::string(command->name) + ": hiányzik az argumentum: " + command->arguments);
    return command;
}

} // namespace

// Returns nothing when the command should run, otherwise the exit status. Exceptions other than
// UsageError pass through to the caller.
std::optional<int> readCommandLine(int argc, char *argv[], Invocation &invocation)
{
    int answered = success;
    const Command *command = nullptr;
    try {
        command = parse(argc, argv, invocation, answered);
    } catch (const UsageError &error) {
        return usage(error.what());
    }
    if (!command)
        return answered;
    // Checked only after parsing, when the options have had their say on the files and the
    // command's name is known for the message. An empty path is skipped.
    if (const std::optional<OptionFiles> &files = invocation.profile.optionFiles)
        for (const std::string &file : {files->file, files->extraFile})
            if (!file.empty() && ::access(file.c_str(), R_OK) != 0)
                return fail(command->name, "az opciófájl nem olvasható: " + file);
    invocation.command = command->name;
    return std::nullopt;
}

} // namespace fenkard::cli
