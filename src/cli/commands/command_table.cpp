/*
 * Builds a new instance of every command by calling each factory in the table. The table's order
 * is the order the help lists them in, and each call returns fresh, independent objects.
 */
#include "cli/commands/commands.h"

namespace noctaris {

std::vector<std::unique_ptr<Command>> allCommands() {
  static constexpr std::unique_ptr<Command> (*kTable[])() = {
      makeCheckCommand,  makeRestoreCommand,   makeUndoCommand,   makeTrashCommand,
      makeShowCommand,   makeHarvestCommand,   makeAddCommand,    makeSearchCommand,
      makeDeleteCommand, makeDeleteAllCommand, makeExportCommand, makeImportCommand,
      makeListCommand,   makeSettingsCommand,  makeWatchCommand,  makeDemoCommand,
  };
  std::vector<std::unique_ptr<Command>> commands;
  for (auto make : kTable) commands.push_back(make());
  return commands;
}

}  // namespace noctaris
