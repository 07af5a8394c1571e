#include <CLI/CLI.hpp>

#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include "check/check.h"
#include "check/provider_verdict.h"
#include "check/trash_list.h"
#include "cli/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/mail_printer.h"
#include "cli/terminal_text.h"
#include "common/messages.h"
#include "harvest/harvest.h"
#include "mailbox/mime_words.h"

namespace noctaris {

namespace {

// A command on the mailbox: --mailbox replaces the folder set for this run, and --decode (where
// the command lists mails) shows From texts with their encoded words decoded.
class MailboxCommand : public Command {
 public:
  MailboxCommand(std::string name, std::string description, bool listsMails)
      : Command(std::move(name), std::move(description)), listsMails_(listsMails) {}

  void addOptions(CLI::App& command) override {
    command.add_option("--mailbox", mailboxFolder_, "メールボックスのフォルダ")
        ->type_name("DIR")
        ->check(existingFolder);
    if (listsMails_) {
      command.add_flag("--decode", decode_,
                       "差出人の MIME エンコード (=?...?=) を読める形で表示する");
    }
  }

  std::optional<std::string> mailboxFolder() const override { return mailboxFolder_; }

 protected:
  // Moved or restored mails from index from on, one line each: title, From text, entry line
  // (and the verdict of a forged sender).
  void printMails(std::ostream& out, const std::vector<JunkMail>& rows, std::size_t from) const {
    MailPrinter printer(out, decode_);
    for (std::size_t i = from; i < rows.size(); ++i) printer.mail(rows[i]);
  }

  // A From text as printed: as read, or with its encoded words decoded.
  std::string fromShown(const Cp932Text& fromText) const {
    return terminalText(decode_ ? decodeMimeWords(fromText.utf8()) : fromText.utf8());
  }

 private:
  bool listsMails_;
  std::optional<std::string> mailboxFolder_;
  bool decode_ = false;
};

class CheckCommand : public MailboxCommand {
 public:
  CheckCommand() : MailboxCommand("check", "迷惑メールチェックを一度行う", true) {}

  void addOptions(CLI::App& command) override {
    MailboxCommand::addOptions(command);
    command.add_flag("--dry-run", dryRun_,
                     "メールを移動せずに、移動されるメールを表示する (何も変更しない)");
  }

  // The trial check leaves the store exactly as it is, and a missing one missing.
  StoreAccess storeAccess() const override {
    return dryRun_ ? StoreAccess::ReadOnly : StoreAccess::Write;
  }

  int run(CommandContext& context) override {
    CliIo& io = context.io;
    AppState& state = context.state;
    CliPrompter prompter(io);
    CheckSession session;
    CheckResult result = dryRun_ ? previewJunkCheck(state, session, prompter)
                                 : runJunkCheck(state, session, prompter);
    // Mails that have moved are listed even when the counter file failed afterwards.
    printMails(io.out, session.junkList.rows(), 0);
    if (result.completed) io.out << msg::countText(result.moved) << '\n';
    if (dryRun_ && state.db->missing()) {
      io.out << terminalText(msg::dryRunWithoutStore(state.db->path().string())) << '\n';
    }
    if (dryRun_) io.out << msg::kDryRunNote << '\n';
    return prompter.finish(result.completed ? kExitDone : kExitRefused);
  }

 private:
  bool dryRun_ = false;  // the check decides and lists, and changes nothing
};

class RestoreCommand : public MailboxCommand {
 public:
  RestoreCommand() : MailboxCommand("restore", "ごみ箱のメールを受信箱に戻して登録する", true) {}

  void addOptions(CLI::App& command) override {
    MailboxCommand::addOptions(command);
    command.add_option("NAME", mailNames_, "メールファイル名 (8 文字)")->required();
  }

  int run(CommandContext& context) override {
    CliPrompter prompter(context.io);
    NamedRestore result = restoreByName(context.state, mailNames_, prompter);
    printMails(context.io.out, result.restored, 0);
    return prompter.finish(result.complete ? kExitDone : kExitRefused);
  }

 private:
  std::vector<std::string> mailNames_;
};

class TrashCommand : public MailboxCommand {
 public:
  TrashCommand()
      : MailboxCommand("trash",
                       "チェックがごみ箱に移したメールを表示する (名前, タイトル, 差出人, "
                       "詐称の判定)",
                       true) {}

  StoreAccess storeAccess() const override { return StoreAccess::ReadOnlyIfUnwritable; }

  int run(CommandContext& context) override {
    std::ostream& out = context.io.out;
    forEachTrashRow(context.state, [&](JunkMail&& row) {
      out << terminalText(row.entryLine.mid(1, 8).utf8()) << '\t' << terminalText(row.title.utf8())
          << '\t' << fromShown(row.fromText);
      if (row.forged) out << '\t' << terminalText(forgedSenderNote(*row.forged));
      out << '\n';
    });
    return kExitDone;
  }
};

class HarvestCommand : public MailboxCommand {
 public:
  HarvestCommand() : MailboxCommand("harvest", "全フォルダのメールから差出人を登録する", false) {}

  int run(CommandContext& context) override {
    CliIo& io = context.io;
    CliPrompter prompter(io);
    HarvestProgress progress;
    float max = 0;
    // A progress line on a terminal.
    if (io.errIsTerminal) {
      progress.setRange = [&](float, float top) { max = top; };
      progress.setValue = [&](float value) {
        int done = static_cast<int>(value) + 1;
        int width = 40;
        int filled = max > 0 ? static_cast<int>(width * done / max) : width;
        io.err << '\r' << std::string(filled, '#') << std::string(width - filled, '-') << ' '
               << done << '/' << static_cast<long long>(max) << std::flush;
      };
    }
    HarvestResult result =
        Harvest().run(*context.state.db, context.state.mailboxFolder, prompter, progress);
    if (io.errIsTerminal && max > 0) io.err << '\n';
    if (result.outcome != HarvestOutcome::kDone) return prompter.finish(kExitRefused);
    io.out << msg::harvestSummary(result.filesRead, result.passedOver()) << '\n';
    return prompter.finish(kExitDone);
  }
};

class WatchCommand : public MailboxCommand {
 public:
  WatchCommand() : MailboxCommand("watch", "自動チェックを続ける (Ctrl+C で終了)", true) {}

  int run(CommandContext& context) override {
    CliIo& io = context.io;
    AppState& state = context.state;
    CliPrompter prompter(io);
    if (state.interval <= 0) {
      prompter.inform(msg::kTimerOff);
      return prompter.finish(kExitRefused);
    }
    CheckSession session;
    startClock(state, dayClockNow(), std::chrono::steady_clock::now());
    while (!io.stopRequested()) {
      std::size_t before = session.junkList.count();
      std::optional<CheckResult> result = onCheckTimerTick(
          state, session, false, secondsSinceStartMidnight(state, std::chrono::steady_clock::now()),
          prompter);
      printMails(io.out, session.junkList.rows(), before);
      if (result && result->completed) io.out << msg::countText(result->moved) << '\n';
      io.out << std::flush;
      prompter.finish(kExitRefused);
      for (int i = 0; i < 10 && !io.stopRequested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return kExitDone;
  }
};

}  // namespace

std::unique_ptr<Command> makeCheckCommand() {
  return std::make_unique<CheckCommand>();
}
std::unique_ptr<Command> makeRestoreCommand() {
  return std::make_unique<RestoreCommand>();
}
std::unique_ptr<Command> makeTrashCommand() {
  return std::make_unique<TrashCommand>();
}
std::unique_ptr<Command> makeHarvestCommand() {
  return std::make_unique<HarvestCommand>();
}
std::unique_ptr<Command> makeWatchCommand() {
  return std::make_unique<WatchCommand>();
}

}  // namespace noctaris
