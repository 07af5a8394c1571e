/*
 * Each address-list command parses its arguments into members through CLI11, runs the address
 * list's operation on the opened store with a CliPrompter, and turns the outcome into an exit
 * status through finish, which prints what the operation reported. The reading commands derive
 * from ReadingCommand so that they still run on a store that cannot be written. Only list writes
 * its output without a prompter.
 */
#include <CLI/CLI.hpp>

#include <optional>
#include <ostream>

#include "addresses/address_list.h"
#include "addresses/csv_import.h"
#include "cli/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "common/messages.h"

namespace noctaris {

namespace {

// Commands that only read work on a store that cannot be written as well.
class ReadingCommand : public Command {
 public:
  using Command::Command;
  // Search, export and list use this access.
  StoreAccess storeAccess() const override { return StoreAccess::ReadOnlyIfUnwritable; }
};

class AddCommand : public Command {
 public:
  AddCommand() : Command("add", "アドレスを登録する (「*」を含むものはパターン)") {}

  void addOptions(CLI::App& command) override {
    command.add_option("ADDRESS", address_)->required();
    command.add_option("NAME", name_, "フルネーム");
  }

  int run(CommandContext& context) override {
    CliPrompter prompter(context.io);
    // When addAddress returns false, the status is kExitRefused and its messages go to stderr.
    const bool added = addAddress(*context.state.db, prompter, address_, name_);
    return prompter.finish(added ? kExitDone : kExitRefused);
  }

 private:
  std::string address_;
  std::string name_;
};

class SearchCommand : public ReadingCommand {
 public:
  SearchCommand() : ReadingCommand("search", "アドレスを検索する") {}

  void addOptions(CLI::App& command) override { command.add_option("KEY", key_)->required(); }

  int run(CommandContext& context) override {
    CliPrompter prompter(context.io);
    auto found = searchAddresses(*context.state.db, prompter, key_);
    // No result means the search was refused. Matches are printed before the prompter's messages,
    // which on success also go to stdout.
    if (!found) return prompter.finish(kExitRefused);
    for (const std::string& address : *found) context.io.out << terminalText(address) << '\n';
    return prompter.finish(kExitDone);
  }

 private:
  std::string key_;
};

class DeleteCommand : public Command {
 public:
  DeleteCommand() : Command("delete", "アドレスを削除する") {}

  void addOptions(CLI::App& command) override {
    command.add_option("ADDRESS", address_)->required();
  }

  int run(CommandContext& context) override {
    CliPrompter prompter(context.io);
    // Only DeleteOutcome::Deleted counts as done; every other outcome exits with kExitRefused.
    bool deleted = deleteAddress(*context.state.db, prompter, address_) == DeleteOutcome::Deleted;
    return prompter.finish(deleted ? kExitDone : kExitRefused);
  }

 private:
  std::string address_;
};

class DeleteAllCommand : public Command {
 public:
  DeleteAllCommand() : Command("delete-all", "全アドレスを削除する") {}

  void addOptions(CLI::App& command) override {
    command.add_flag("--yes", yes_, "確認せずに削除する");
  }

  int run(CommandContext& context) override {
    // --yes presets every answer to yes. Without it, the prompter asks only on a terminal and
    // answers no otherwise.
    CliPrompter prompter(context.io, yes_ ? std::optional<bool>(true) : std::nullopt);
    if (deleteAllAddresses(*context.state.db, prompter)) {
      return prompter.finish(kExitDone);
    }
    // Without a terminal nobody was asked: say how to delete all the same.
    if (!context.io.inIsTerminal && !yes_) prompter.inform(msg::kDeleteAllNotDone);
    return prompter.finish(kExitRefused);
  }

 private:
  bool yes_ = false;
};

class ExportCommand : public ReadingCommand {
 public:
  ExportCommand() : ReadingCommand("export", "アドレスを CSV ファイルに書き出す") {}

  void addOptions(CLI::App& command) override {
    // An empty file name is rejected while the command line is parsed, before run.
    command.add_option("FILE", file_)->required()->check([](const std::string& file) {
      return file.empty() ? std::string(msg::kFileNameEmpty) : std::string();
    });
  }

  int run(CommandContext& context) override {
    CliPrompter prompter(context.io);
    // The call's result is not used, so export always exits with kExitDone and its messages go to
    // stdout.
    exportAddresses(*context.state.db, prompter, file_);
    return prompter.finish(kExitDone);
  }

 private:
  std::string file_;
};

class ImportCommand : public Command {
 public:
  ImportCommand() : Command("import", "CSV ファイル (名前,アドレス) のアドレスを登録する") {}

  void addOptions(CLI::App& command) override {
    command.add_option("FILE", file_)->required();
    command
        .add_option_function<std::string>(
            "--encoding",
            [this](const std::string& name) {
              // The check below lets only "cp932" or "utf-8" through, so any name other than
              // "utf-8" means cp932.
              encoding_ = name == "utf-8" ? ListEncoding::Utf8 : ListEncoding::Cp932;
            },
            "ファイルの文字コード (cp932, utf-8; 省略時は判定する)")
        ->type_name("NAME")
        ->check([](const std::string& name) {
          return name == "cp932" || name == "utf-8" ? std::string()
                                                    : std::string(msg::kEncodingChoice);
        });
  }

  int run(CommandContext& context) override {
    CliPrompter prompter(context.io);
    importAddresses(*context.state.db, prompter, file_, encoding_);
    return prompter.finish(kExitDone);
  }

 private:
  std::string file_;
  // Stays empty without --encoding, so importAddresses is given no encoding.
  std::optional<ListEncoding> encoding_;
};

class ListCommand : public ReadingCommand {
 public:
  ListCommand() : ReadingCommand("list", "登録アドレスを全て表示する") {}

  // A pattern's line has a third field that says so.
  int run(CommandContext& context) override {
    std::ostream& out = context.io.out;
    std::string lines;
    // A missing name prints as an empty first field. For example, an unnamed pattern
    // "*@example.com" prints as a tab, the address, a tab and msg::kPatternMark.
    forEachRegisteredAddress(*context.state.db,
                             [&](auto name, std::string_view address, bool pattern) {
                               appendTerminalText(lines, name.value_or(""));
                               lines += '\t';
                               appendTerminalText(lines, address);
                               if (pattern) (lines += '\t') += msg::kPatternMark;
                               lines += '\n';
                               // Lines are buffered and written in chunks of at least 64 KiB
                               // (65536 bytes). Whatever is left is written after the loop.
                               if (lines.size() >= 64 * 1024) {
                                 out << lines;
                                 lines.clear();
                               }
                             });
    out << lines;
    // There is no prompter, so there are no messages and the status is always kExitDone.
    return kExitDone;
  }
};

}  // namespace

// The classes live in an anonymous namespace, so these factories are the only way to reach them
// from other files.
std::unique_ptr<Command> makeAddCommand() {
  return std::make_unique<AddCommand>();
}
std::unique_ptr<Command> makeSearchCommand() {
  return std::make_unique<SearchCommand>();
}
std::unique_ptr<Command> makeDeleteCommand() {
  return std::make_unique<DeleteCommand>();
}
std::unique_ptr<Command> makeDeleteAllCommand() {
  return std::make_unique<DeleteAllCommand>();
}
std::unique_ptr<Command> makeExportCommand() {
  return std::make_unique<ExportCommand>();
}
std::unique_ptr<Command> makeImportCommand() {
  return std::make_unique<ImportCommand>();
}
std::unique_ptr<Command> makeListCommand() {
  return std::make_unique<ListCommand>();
}

}  // namespace noctaris
