#include "cli/commands.h"

#include <CLI/CLI.hpp>

CommandTable allCommands(CLI::App& app) {
  CommandTable table;
  addFaceCommands(app, table);
  addFindCommand(app, table);
  addEvalCommand(app, table);
  addMapCommands(app, table);
  addPictureCommands(app, table);
  addModelsCommand(app, table);
  for (const Command& command : table) {
    command.app->allow_extras();
    command.app->set_help_flag("-h,--help", "this command's usage and options");
    for (CLI::Option* option : command.app->get_options())
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  return table;
}
