/*
 * Declares one factory per command, grouped by what the command works on. Each factory returns a
 * new Command, and allCommands orders them by its own table, not by the order here.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace noctaris {

// The commands on the mailbox.
std::unique_ptr<Command> makeCheckCommand();
std::unique_ptr<Command> makeRestoreCommand();
std::unique_ptr<Command> makeUndoCommand();
std::unique_ptr<Command> makeTrashCommand();
std::unique_ptr<Command> makeHarvestCommand();
std::unique_ptr<Command> makeWatchCommand();
std::unique_ptr<Command> makeShowCommand();

// The commands on the address list.
std::unique_ptr<Command> makeAddCommand();
std::unique_ptr<Command> makeSearchCommand();
std::unique_ptr<Command> makeDeleteCommand();
std::unique_ptr<Command> makeDeleteAllCommand();
std::unique_ptr<Command> makeExportCommand();
std::unique_ptr<Command> makeImportCommand();
std::unique_ptr<Command> makeListCommand();

// Settings and demo belong to neither group.
std::unique_ptr<Command> makeSettingsCommand();
std::unique_ptr<Command> makeDemoCommand();

}  // namespace noctaris
