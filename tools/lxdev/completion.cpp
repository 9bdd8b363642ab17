// lxdev completion: a bash completion script made from the commands' own help, so it never falls behind.

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include "cli.h"

namespace lxdev {

namespace {

// BashScript reads this text like the other commands' help: "lxdev completion bash" on the usage
// line is what makes `bash` a subcommand in the script.
constexpr const char kHelpText[] = R"(usage: lxdev completion bash

Prints a bash completion script for lxdev: commands, the subcommands of reg, fs, loc and snapshot, each
command's options, folders after --device and --out, profile names after --profile and host files
elsewhere. Load it in the current shell with
  source <(lxdev completion bash)
or keep it where bash-completion finds it, e.g. ~/.local/share/bash-completion/completions/lxdev.
)";

// The set makes the result sorted and free of duplicates.
std::string Join(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Goes through a set, so order and duplicates are lost; use JoinInOrder where the order matters.
std::string Join(const std::vector<std::string>& words) {
    return Join(std::set<std::string>(words.begin(), words.end()));
}

std::string JoinInOrder(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The `--name` words of a help text.
std::set<std::string> OptionsOf(const std::string& help) {
    static const std::regex option("--[a-z][a-z0-9-]*");
    // `--help` is offered even when the help text does not mention it.
    std::set<std::string> found{"--help"};
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

// The subcommand words a help text shows after `lxdev NAME` ("reg query", "snapshot save NAME | load NAME"),
// in the help's order.
std::vector<std::string> SubcommandsOf(const std::string& name, const std::string& help) {
    std::vector<std::string> found;
    auto add = [&found](const std::string& word) {
        // A linear search instead of a set keeps the order of first appearance.
        if (std::find(found.begin(), found.end(), word) == found.end()) found.push_back(word);
    };
    const std::sregex_iterator end;
    // The name goes into the pattern unescaped, so a command name must not contain regex
    // metacharacters. In "lxdev demo [--profile P]" the bracket stops a match, so demo has no
    // subcommands.
    const std::regex first("lxdev " + name + " ([a-z][a-z0-9-]*)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), first); it != end; ++it) add((*it)[1].str());
    // Alternatives on the usage line itself: "save NAME | load NAME | list".
    const std::string usage = help.substr(0, help.find('\n'));
    // Without a subcommand from the first pass, a "| word" in the usage line may just be a choice
    // of argument, so it is ignored.
    if (!found.empty()) {
        static const std::regex alternative("\\| ([a-z][a-z0-9-]*)");
        for (auto it = std::sregex_iterator(usage.begin(), usage.end(), alternative); it != end; ++it)
            add((*it)[1].str());
    }
    return found;
}

// Options followed by a value in some help text ("--scale N", "--out DIR"), by what the value is.
struct ValueOptions {
    // An option can land in two sets if help texts name its value differently. The script then
    // follows its first matching branch: folders, profiles, files, other.
    std::set<std::string> folders, files, profiles, other;
    void Add(const std::string& help) {
        // The value must be a capitalised placeholder one space or `=` after the option. "--out
        // DIR" matches, while "[--force] [--package CAB]" yields only `--package`, so a plain flag
        // never counts as taking a value. New help texts have to keep this style.
        static const std::regex valued("(--[a-z][a-z0-9-]*)[ =]([A-Z][A-Z0-9_-]*)");
        const std::sregex_iterator end;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), valued); it != end; ++it) {
            const std::string option = (*it)[1].str(), value = (*it)[2].str();
            if (value == "DIR")
                folders.insert(option);
            else if (value == "P" || option == "--profile")
                profiles.insert(option);
            else if (value == "FILE" || value == "CAB" || value == "PACKAGE")
                files.insert(option);
            else
                other.insert(option);
        }
    }
    // The script needs the union to step over value words when it looks for the command.
    std::set<std::string> All() const {
        std::set<std::string> all = folders;
        all.insert(files.begin(), files.end());
        all.insert(profiles.begin(), profiles.end());
        all.insert(other.begin(), other.end());
        return all;
    }
};

// Builds a bash `case` pattern such as `--device|--out`. An empty pattern would be a syntax error
// in the script, so an empty set becomes a word that is not a real option.
std::string Alternatives(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : "|") + w;
    return out.empty() ? "--no-such-option--" : out;
}

// Collects names, options and subcommands from the help texts, then puts them into the template's
// @...@ markers.
std::string BashScript() {
    // `help` is listed by hand and gets no option line here.
    std::vector<std::string> commands{"help"};
    std::string cases, subcases;
    ValueOptions values;
    values.Add("--device DIR");  // the option every command takes
    auto add = [&](const std::string& name, const std::string& help) {
        commands.push_back(name);
        values.Add(help);
        cases += "        " + name + ") opts=\"" + Join(OptionsOf(help)) + "\" ;;\n";
        // Commands without subcommands get no entry, so their first argument falls through to host
        // file names.
        if (auto subs = SubcommandsOf(name, help); !subs.empty())
            subcases += "            " + name + ") COMPREPLY=($(compgen -W \"" + JoinInOrder(subs) +
                        "\" -- \"$cur\")); return ;;\n";
    };
    for (const auto& [name, help] : BuiltinCommandHelp()) add(name, help);
    for (const CommandInfo* c : RegisteredCommands()) add(c->name, c->help);
    // The script's first loop finds the command before the cursor, skipping each value option
    // together with its value. For `lxdev --device img reg q` it passes over `img`, sets cmd to
    // `reg` and leaves sub empty, so reg's subcommands are offered for `q`. The word before the
    // cursor is checked before the command, so a value is completed alike for every command.
    std::string script = R"(# bash completion for lxdev (made by `lxdev completion bash`)
_lxdev() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local cmd="" sub="" opts="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            @VALUED@) ((i++)) ;;
            -*) ;;
            *) if [[ -z $cmd ]]; then cmd=${COMP_WORDS[i]}; elif [[ -z $sub ]]; then sub=${COMP_WORDS[i]}; fi ;;
        esac
    done
    case $prev in
        @FOLDERS@) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        @PROFILE@) COMPREPLY=($(compgen -W "@PROFILES@" -- "$cur")); return ;;
        @FILES@) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        @OTHER@) COMPREPLY=(); return ;;
    esac
    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "@COMMANDS@ --device --help --version" -- "$cur"))
        return
    fi
    if [[ -z $sub && $cur != -* ]]; then
        case $cmd in
            help) COMPREPLY=($(compgen -W "@COMMANDS@" -- "$cur")); return ;;
@SUBCASES@        esac
    fi
    case $cmd in
@CASES@    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _lxdev lxdev
)";
    // Searches from the start until no marker is left, since @COMMANDS@ occurs twice. A value
    // containing its own marker would loop forever. The closing @ keeps @PROFILE@ from matching
    // inside @PROFILES@.
    auto replace = [&script](const std::string& key, const std::string& value) {
        for (size_t at; (at = script.find(key)) != std::string::npos;) script.replace(at, key.size(), value);
    };
    replace("@VALUED@", Alternatives(values.All()));
    replace("@FOLDERS@", Alternatives(values.folders));
    replace("@PROFILE@", Alternatives(values.profiles));
    replace("@FILES@", Alternatives(values.files));
    replace("@OTHER@", Alternatives(values.other));
    // Profile names are fixed when the script is printed; a profile added later appears only after
    // printing it again.
    replace("@PROFILES@", Join(FactoryProfiles()));
    replace("@COMMANDS@", Join(commands));
    // The entries here and in cases end with their own newline, which is why the template has
    // `esac` on the same line as the marker.
    replace("@SUBCASES@", subcases);
    replace("@CASES@", cases);
    return script;
}

int CmdCompletion(Invocation inv) {
    // Exactly one argument is required, which makes args[0] below valid.
    ExpectArgs(inv, inv.args, 1, 1, "lxdev completion bash");
    if (inv.args[0] != "bash")
        throw CommandError("completion: no completion for " + inv.args[0] + " (only bash)");
    std::fputs(BashScript().c_str(), stdout);
    return 0;
}

// Constructing this object adds the command to the table, so the script it prints covers
// `completion` as well.
const CommandRegistration kCompletion{
    {"completion", "completion bash", "print a bash completion script", kHelpText, CmdCompletion}};

}  // namespace

}  // namespace lxdev
