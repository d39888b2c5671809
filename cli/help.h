#pragma once
// What the command line says about itself, made from the commands' own
// descriptions and option definitions: the short usage, a command's help and
// the manual page (packaging/man/ovalface-cli.1 is `ovalface-cli help --man`).
#include <string>

#include "cli/commands.h"

// Every command's synopsis and one line each; what --help and no arguments print.
std::string overallUsage(const CommandTable& commands);
// One command's usage, description and options.
std::string commandHelp(const Command& command);
// The manual page in roff.
std::string manPage(const CommandTable& commands);
// The command named `name`, or nullptr.
const Command* findCommand(const CommandTable& commands, const std::string& name);
