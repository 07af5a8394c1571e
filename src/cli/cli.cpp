#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "cli/store_opening.h"
#include "cli/usage_messages.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/stop_request.h"
#include "common/version.h"

namespace noctaris {

namespace {

// The command line: the options before the command, and every command on its subcommand.
struct CommandLine {
  CLI::App app{"Noctaris: 白リストによる迷惑メールチェック", "noctaris-cli"};
  std::optional<std::string> storeFile;
  std::vector<std::unique_ptr<Command>> commands = allCommands();
  std::vector<CLI::App*> subcommands;  // one for each of commands

  CommandLine() {
    useJapaneseHelp(app);
    app.require_subcommand(1, 1);
    app.fallthrough();
    // Words left over are named below, in their order (CLI11 would name them backwards).
    app.allow_extras();
    app.add_option("--store", storeFile, "使うデータファイル (data.mdb)")->type_name("FILE");
    app.set_version_flag("--version", std::string("noctaris-cli ") + kVersion, "版を表示する");
    for (const auto& command : commands) {
      CLI::App* subcommand = app.add_subcommand(command->name(), command->description());
      command->addOptions(*subcommand);
      subcommands.push_back(subcommand);
    }
    for (CLI::App* subcommand : subcommands) {
      subcommand->group("コマンド");
      subcommand->get_help_ptr()->group("オプション");
    }
  }

  // The message for the first word before the command that names no option of the command line,
  // or, when it is no option, no command; CLI11 alone would only say that a command is required.
  std::optional<std::string> unknownWord(const std::vector<std::string>& args) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& word = args[i];
      if (word == "--store") {
        ++i;
        continue;
      }
      if (word.starts_with("-")) {
        if (app.get_option_no_throw(word.substr(0, word.find('='))) != nullptr) continue;
        return msg::unknownOption(word);
      }
      auto named = [&](const CLI::App* subcommand) { return subcommand->check_name(word); };
      if (std::none_of(subcommands.begin(), subcommands.end(), named)) {
        return msg::unknownCommand(word);
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  Command* parsedCommand() const {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (subcommands[i]->parsed()) return commands[i].get();
    }
    return nullptr;
  }
};

int usageFailure(CliIo& io, const std::string& text) {
  io.err << terminalText(text, LineFeeds::Keep) << '\n' << msg::kUsageHint << '\n';
  return kExitUsage;
}

int runCommand(const std::vector<std::string>& args, CliIo& io) {
  CommandLine line;
  if (const std::optional<std::string> unknown = line.unknownWord(args)) {
    io.err << terminalText(*unknown, LineFeeds::Keep) << '\n';
    return kExitUsage;
  }
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    line.app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return line.app.exit(e, io.out, io.err);  // --help, --version
    return usageFailure(io, usageError(e));
  }
  if (std::vector<std::string> extras = line.app.remaining(true); !extras.empty()) {
    std::string words;
    for (const std::string& extra : extras) words += (words.empty() ? "" : " ") + extra;
    return usageFailure(io, msg::unexpectedArguments(words));
  }

  Command* command = line.parsedCommand();
  if (!command) return kExitUsage;
  AppState state;
  if (!openStore(state, line.storeFile, command->storeAccess(), command->mailboxFolder(), io.err)) {
    return kExitUsage;
  }
  CommandContext context{io, state};
  // A stop asked for once the command could no longer end early does not undo its work: it has
  // finished and says so.
  return command->run(context);
}

// A failure that ended the command: its text, and its cause on a line of its own.
int failed(CliIo& io, std::string_view text, std::string_view cause) {
  io.err << terminalText(text, LineFeeds::Keep) << '\n';
  if (!cause.empty()) io.err << terminalText(msg::causeLine(cause)) << '\n';
  return kExitRefused;
}

}  // namespace

int runCli(const std::vector<std::string>& args, CliIo& io) {
  try {
    return runCommand(args, io);
  } catch (const Stopped&) {
    io.err << msg::kStopped << '\n';
    return kExitSignalBase + stopSignal();
  } catch (const std::bad_alloc&) {
    // Every file is replaced whole or not at all, and every batch of the store commits whole: what
    // ran out of memory has changed nothing that it had not finished.
    return failed(io, msg::kOutOfMemory, {});
  } catch (const Error& e) {
    return failed(io, e.text(), e.cause());
  } catch (const std::exception& e) {
    return failed(io, msg::kUnexpectedFailure, e.what());
  } catch (...) {
    return failed(io, msg::kUnexpectedFailure, {});
  }
}

}  // namespace noctaris
