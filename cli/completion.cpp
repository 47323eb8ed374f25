// --bash-completion: the bash completion of the program, written from the registry's tables at
// build time, so that it offers what the parser takes.
#include "registry.h"

#include <iostream>

namespace fenkard::cli {

namespace {

// The shell code that offers a value of the kind, for the word in $cur.
std::string offer(Completion completion)
{
    // No default label, so a compiler that warns about enum switches points at a Completion value
    // added later without an arm. The return after the switch serves a value outside the
    // enumerators.
    switch (completion) {
    case Completion::none:
        // Empty text means that nothing is offered: arm() then writes no body line, and
        // printBashCompletion() drops the condition it would otherwise wrap around the value.
        return "";
    case Completion::file:
        return "_filedir";
    case Completion::socket:
        return "_filedir sock";
    case Completion::host:
        return "_known_hosts_real -- \"$cur\"";
    case Completion::user:
        return "mapfile -t COMPREPLY < <(compgen -u -- \"$cur\")";
    case Completion::desktopUser:
        // Calls the shell function that printBashCompletion() writes at the head of the script, so
        // the name has to stay the same in both places.
        return "mapfile -t COMPREPLY < <(compgen -W \"$(_fenkard_setup_cli_people)\" -- \"$cur\")";
    }
    return "";
}

// One arm of a case statement.
std::string arm(const std::string &pattern, const std::string &body)
{
    // The return is written even when the body is empty. An option whose value cannot be completed
    // thus offers nothing, where falling through would offer command names as if they were its
    // value.
    return "        " + pattern + ")\n" + (body.empty() ? "" : "            " + body + "\n") +
           "            return\n            ;;\n";
}

// The option's words as the shell offers them: "--name" ("--name=" when it takes a value), "-x".
std::string words(const Option &option)
{
    // The "=" has a second use: the script turns off the space after a completion that ends in
    // "=", so the value can be typed straight on. The letter form gets none.
    std::string text = std::string("--") + option.name + (option.value ? "=" : "");
    if (option.letter)
        text += std::string(" -") + option.letter;
    return text;
}

// "--name | -x", for a case pattern.
std::string pattern(const Option &option)
{
    // The quotes are left out on purpose, since the text becomes shell pattern syntax, with " | "
    // between the alternatives.
    return std::string("--") + option.name + (option.letter ? std::string(" | -") + option.letter : "");
}

// The separator depends on whether any text has been gathered yet, so {"a", "b"} with " | " gives
// "a | b" and an empty list gives "". Empty parts at the front leave no separator behind.
std::string join(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// The options the shell offers where a command, or none yet (nullptr), has been given.
std::string offered(const Command *command)
{
    // Without a command each visible option outside Scope::first is offered, because the command
    // that takes it may still follow. With one, takes() narrows the list to what that command
    // accepts.
    std::vector<std::string> offered;
    for (const Option &option : options())
        if (!option.hidden && option.scope != Scope::first && (!command || takes(*command, option)))
            offered.push_back(words(option));
    return join(offered, " ");
}

} // namespace

// Gathers the parts that depend on the tables into lists of shell fragments first, then writes the
// whole script in one go with the fragments set between fixed text.
int printBashCompletion()
{
    // Runs before any output, so tables that contradict themselves end with a message on stderr, a
    // failing status and nothing on stdout.
    try {
        checkTables();
    } catch (const std::logic_error &error) {
        std::cerr << program << ": " << error.what() << std::endl;
        return failure;
    }

    std::vector<std::string> valueArms, skipped, first, commandNames, optionArms, argumentArms;
    for (const Option &option : options()) {
        if (option.hidden)
            continue;
        if (option.scope == Scope::first)
            first.push_back(words(option));
        if (!option.value)
            continue;
        const std::string value = offer(option.completion);
        // In the script $split is true when the value was glued on with "=", and cword == 1 holds
        // for the first word after the program name. Together they keep a value from being offered
        // where the option would not count.
        if (option.scope == Scope::first) {
            // Only glued with "=", and only as the first argument.
            valueArms.push_back(arm(
                pattern(option), value.empty() ? "" : "if $split && ((cword == 1)); then " + value + "; fi"));
        } else {
            valueArms.push_back(arm(pattern(option), value));
            // Goes into the pattern that makes the script jump over the next word when it counts
            // arguments. Options of Scope::first stay out: their value is part of the same word,
            // so a jump would swallow the command itself.
            skipped.push_back(pattern(option));
        }
    }
    for (const Command &command : commands()) {
        commandNames.push_back(command.name);
        // The words stand between single quotes in the script, so no option name may hold a single
        // quote.
        optionArms.push_back("            " + std::string(command.name) + ") options='" + offered(&command) +
                             "' ;;\n");
        // operands counts the arguments already complete before the cursor. With a maximum of 1
        // the test passes at 0, for the first argument, and fails at 1, so a second one is not
        // offered.
        if (command.argument != Completion::none && maxArguments(command) > 0)
            argumentArms.push_back("        " + std::string(command.name) +
                                   ")\n            if ((operands < " + std::to_string(maxArguments(command)) +
                                   ")); then " + offer(command.argument) + "; fi\n            ;;\n");
    }

    // The order inside the shell function matters: an option's value is settled first and returns,
    // then the loop finds the command and counts its arguments, and only then are options or
    // arguments offered. The skipped patterns are joined into a single case label, which is valid
    // shell only when at least one option outside Scope::first takes a value.
    std::cout << R"(# bash completion for fenkard-setup-cli                    -*- shell-script -*-
# Written by fenkard-setup-cli --bash-completion from its own table of commands and options.

# The accounts of people on this system: uid 1000 to 60000, as Debian's adduser gives them.
_fenkard_setup_cli_people()
{
    getent passwd | awk -F: '$3 >= 1000 && $3 <= 60000 { print $1 }'
}

_fenkard_setup_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # The value of an option, given as "--option=value" or as the next word.
    case $prev in
)" << join(valueArms, "")
              << R"(    esac
    $split && return

    # The command given so far and how many arguments follow it, skipping options and the values
    # of those that take one; after "--" every word is an argument.
    local i command='' operands=0 ended=false
    for ((i = 1; i < cword; i++)); do
        if ! $ended; then
            case ${words[i]} in
                --)
                    ended=true
                    continue
                    ;;
                )"
              << join(skipped, " | ") << R"()
                    i=$((i + 1))
                    continue
                    ;;
                -?*) continue ;;
            esac
        fi
        if [[ -z $command ]]; then
            command=${words[i]}
        else
            operands=$((operands + 1))
        fi
    done

    if [[ $cur == -* ]] && ! $ended; then
        local options
        case $command in
            '') options=')"
              << offered(nullptr) << "' ;;\n"
              << join(optionArms, "") << R"(            *) options='' ;;
        esac
        # The option files are chosen before anything else.
        if ((cword == 1)); then options+=' )"
              << join(first, " ") << R"('; fi
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    case $command in
        '')
            mapfile -t COMPREPLY < <(compgen -W ')"
              << join(commandNames, " ") << R"(' -- "$cur")
            ;;
)" << join(argumentArms, "")
              << R"(    esac
} &&
    complete -F _fenkard_setup_cli fenkard-setup-cli

# ex: filetype=sh
)";
    // Flushed before the stream is tested, so that a write error such as a full disk shows in the
    // status and a build does not keep half a script as good.
    std::cout.flush();
    return std::cout ? success : failure;
}

} // namespace fenkard::cli
