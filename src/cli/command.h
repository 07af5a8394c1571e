#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "cli/cli.h"
#include "store/store.h"

namespace CLI {
class App;
}  // namespace CLI

namespace noctaris {

// What a command runs with: the streams and the opened store with its settings.
struct CommandContext {
  CliIo& io;
  AppState& state;
};

// One command of noctaris-cli: its name and description, its options on its CLI11
// subcommand, and its run once the command line has been parsed and the store opened.
class Command {
 public:
  Command(std::string name, std::string description)
      : name_(std::move(name)), description_(std::move(description)) {}
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }

  // Adds the command's options and arguments; the values land in the command's members.
  virtual void addOptions(CLI::App& /*command*/) {}
  // How the store is opened for the options parsed: commands that only read work on a store
  // that cannot be written as well.
  virtual StoreAccess storeAccess() const { return StoreAccess::Write; }
  // The mailbox folder given for this run in place of the one set.
  virtual std::optional<std::string> mailboxFolder() const { return std::nullopt; }
  // The exit status (kExitDone, kExitRefused).
  virtual int run(CommandContext& context) = 0;

 private:
  std::string name_;
  std::string description_;
};

// Every command, in the order the help lists them.
std::vector<std::unique_ptr<Command>> allCommands();

// An option check for CLI11: empty when path is a folder, else why not (another mail program's
// mailbox is named as such).
std::string existingFolder(const std::string& path);

}  // namespace noctaris
