// lxdev completion: a bash completion script made from the commands' own help, so it never falls behind.

#include <cstdio>
#include <regex>
#include <set>

#include "cli.h"

namespace lxdev {

namespace {

constexpr const char kHelpText[] = R"(usage: lxdev completion bash

Prints a bash completion script for lxdev: commands, the subcommands of reg and fs, each command's
options, profile names after --profile and host files elsewhere. Load it in the current shell with
  source <(lxdev completion bash)
or keep it where bash-completion finds it, e.g. ~/.local/share/bash-completion/completions/lxdev.
)";

// The `--name` words of a help text.
std::string OptionsOf(const std::string& help) {
    static const std::regex option("--[a-z][a-z0-9-]*");
    std::set<std::string> found{"--help"};
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    std::string words;
    for (const std::string& o : found) words += (words.empty() ? "" : " ") + o;
    return words;
}

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string BashScript() {
    std::vector<std::string> commands{"help"};
    std::string cases;
    auto add = [&](const std::string& name, const std::string& help) {
        commands.push_back(name);
        cases += "        " + name + ") opts=\"" + OptionsOf(help) + "\" ;;\n";
    };
    for (const auto& [name, help] : BuiltinCommandHelp()) add(name, help);
    for (const CommandInfo* c : RegisteredCommands()) add(c->name, c->help);
    std::string script = R"(# bash completion for lxdev (made by `lxdev completion bash`)
_lxdev() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local cmd="" sub="" opts="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --device|--profile|--out|--package|--scale) ((i++)) ;;
            -*) ;;
            *) if [[ -z $cmd ]]; then cmd=${COMP_WORDS[i]}; elif [[ -z $sub ]]; then sub=${COMP_WORDS[i]}; fi ;;
        esac
    done
    case $prev in
        --device|--out) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --profile) COMPREPLY=($(compgen -W "@PROFILES@" -- "$cur")); return ;;
        --package) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "@COMMANDS@ --device --help --version" -- "$cur"))
        return
    fi
    if [[ -z $sub && $cur != -* ]]; then
        case $cmd in
            reg) COMPREPLY=($(compgen -W "query set delete export import" -- "$cur")); return ;;
            fs) COMPREPLY=($(compgen -W "put get cat ls rm mkdir attrib" -- "$cur")); return ;;
            completion) COMPREPLY=($(compgen -W "bash" -- "$cur")); return ;;
        esac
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
    auto replace = [&script](const std::string& key, const std::string& value) {
        script.replace(script.find(key), key.size(), value);
    };
    replace("@PROFILES@", Join(FactoryProfiles()));
    replace("@COMMANDS@", Join(commands));
    replace("@CASES@", cases);
    return script;
}

int CmdCompletion(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev completion bash");
    if (inv.args[0] != "bash")
        throw CommandError("completion: no completion for " + inv.args[0] + " (only bash)");
    std::fputs(BashScript().c_str(), stdout);
    return 0;
}

const CommandRegistration kCompletion{
    {"completion", "completion bash", "print a bash completion script", kHelpText, CmdCompletion}};

}  // namespace

}  // namespace lxdev
