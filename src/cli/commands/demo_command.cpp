#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <ostream>

#include "app/store_path.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "common/messages.h"
#include "demo/demo_mailbox.h"

namespace noctaris {

namespace {

namespace fs = std::filesystem;

// Writes the demo mailbox, points the store at it and says what to try on it.
class DemoCommand : public Command {
 public:
  DemoCommand() : Command("demo", std::string(msg::kDemoCommandHelp)) {}

  void addOptions(CLI::App& command) override {
    command.add_option("FOLDER", folder_, std::string(msg::kDemoCommandFolderHelp))
        ->type_name("DIR");
  }

  int run(CommandContext& context) override {
    Store& store = *context.state.db;
    // By default beside the store: the user's data folder for the installed programs.
    const fs::path folder = fs::absolute(
        folder_ ? fs::path(*folder_) : fs::absolute(store.path()).parent_path() / "demo-mailbox");
    demo::writeMailbox(folder);
    demo::prepareStore(store, folder);
    const demo::DemoCounts counts = demo::counts();
    context.io.out << terminalText(msg::demoReady(folder.lexically_normal().string(), counts.mails,
                                                  counts.junk, desktopProgramBeside()),
                                   LineFeeds::Keep)
                   << '\n';
    return kExitDone;
  }

 private:
  std::optional<std::string> folder_;
};

}  // namespace

std::unique_ptr<Command> makeDemoCommand() {
  return std::make_unique<DemoCommand>();
}

}  // namespace noctaris
