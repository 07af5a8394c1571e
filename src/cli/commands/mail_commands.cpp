#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>

#include "app/settings.h"
#include "check/automatic_check.h"
#include "check/check.h"
#include "check/last_moves.h"
#include "check/trash_list.h"
#include "cli/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/mail_printer.h"
#include "cli/terminal_text.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/stop_request.h"
#include "harvest/harvest.h"
#include "harvest/own_addresses.h"
#include "harvest/sent_mail_watch.h"
#include "mailbox/mailbox.h"
#include "mailbox/preview.h"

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
  // (and the verdict on a forged sender).
  void printMails(std::ostream& out, const std::vector<JunkMail>& rows, std::size_t from) const {
    MailPrinter printer(out, decode_);
    for (std::size_t i = from; i < rows.size(); ++i) printer.mail(rows[i]);
  }

  // From texts are printed with their encoded words decoded.
  bool decode() const { return decode_; }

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
    command.add_flag("--explain", explain_,
                     "メールごとに、読んだ差出人アドレスと、残す・移動する理由を表示する");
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
    if (explain_) {
      session.explain = [&io](const Cp932Text& entryLine, const SenderDecision& decision) {
        io.out << terminalText(mailNameOf(entryLine).utf8()) << '\t'
               << terminalText(addressesOf(decision)) << '\t' << terminalText(reasonOf(decision))
               << '\n';
      };
    }
    CheckResult result = dryRun_ ? previewJunkCheck(state, session, prompter)
                                 : runJunkCheck(state, session, prompter);
    // Mails that have moved are listed even when the counter file failed afterwards.
    printMails(io.out, session.junkList.rows(), 0);
    if (result.completed) io.out << msg::countText(result.moved) << '\n';
    if (dryRun_ && state.db->missing()) {
      io.out << terminalText(msg::dryRunWithoutStore(state.db->path().string())) << '\n';
    }
    // A trial that failed has said why; the note would tell of a mailbox it could not read.
    if (dryRun_ && result.completed) io.out << msg::kDryRunNote << '\n';
    return prompter.finish(result.completed ? kExitDone : kExitRefused);
  }

 private:
  // A mail's line of --explain is its mail name, its sender's addresses, and the reason.
  static std::string addressesOf(const SenderDecision& decision) {
    std::string addresses;
    for (const std::string& address : decision.addresses) {
      addresses += (addresses.empty() ? "" : ", ") + msg::shown(address);
    }
    return addresses;
  }

  static std::string reasonOf(const SenderDecision& decision) {
    std::string reason;
    switch (decision.outcome) {
      case SenderDecision::Outcome::kNoField:
        reason = msg::kExplainNoField;
        break;
      case SenderDecision::Outcome::kNoMailbox:
        reason = msg::kExplainNoMailbox;
        break;
      case SenderDecision::Outcome::kUnregistered:
        reason = msg::explainUnregistered(decision.unregistered);
        break;
      case SenderDecision::Outcome::kForged:
        reason = forgedSenderExplanation(*decision.forged);
        break;
      case SenderDecision::Outcome::kKept:
        for (std::size_t i = 0; i < decision.entries.size(); ++i) {
          const SenderDecision::Entry& entry = decision.entries[i];
          reason += (i == 0 ? "" : ", ") +
                    msg::explainKeptBy(decision.addresses[i], entry.text, entry.pattern);
        }
        reason = msg::explainKept(reason);
        break;
    }
    return reason;
  }

  bool dryRun_ = false;   // the check decides and lists, and changes nothing
  bool explain_ = false;  // says why each mail is kept or moved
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

// The undo of the last check: its mails back to the inbox, registering nobody.
class UndoCommand : public MailboxCommand {
 public:
  UndoCommand()
      : MailboxCommand("undo",
                       "前回のチェックで移動したメールをすべて受信箱に戻す (アドレスは登録しない)",
                       false) {}

  void addOptions(CLI::App& command) override {
    MailboxCommand::addOptions(command);
    command.add_flag("--yes", yes_, "確認せずに戻す");
  }

  int run(CommandContext& context) override {
    CliPrompter prompter(context.io, yes_ ? std::optional<bool>(true) : std::nullopt);
    std::optional<UndoRequest> request = undoRequest(context.state, prompter);
    if (!request) return prompter.finish(kExitRefused);
    if (!prompter.askYesNo(request->question)) {
      // Without a terminal nobody was asked: say how to undo all the same.
      if (!context.io.inIsTerminal && !yes_) prompter.inform(msg::kUndoNotDone);
      return prompter.finish(kExitRefused);
    }
    const std::vector<Cp932Text> returned = undoAnswered(context.state, *request, prompter);
    if (returned.empty()) return prompter.finish(kExitRefused);
    std::vector<JunkMail> rows;
    for (const Cp932Text& entry : returned) {
      rows.push_back(JunkMail{titleOf(entry), {}, entry, true});
    }
    printMails(context.io.out, rows, 0);
    return prompter.finish(kExitDone);
  }

 private:
  bool yes_ = false;
};

class TrashCommand : public MailboxCommand {
 public:
  TrashCommand()
      : MailboxCommand("trash",
                       "チェックがごみ箱に移したメールを表示する (名前, タイトル, 差出人, "
                       "送信ドメイン認証の判定)",
                       true) {}

  StoreAccess storeAccess() const override { return StoreAccess::ReadOnlyIfUnwritable; }

  int run(CommandContext& context) override {
    std::ostream& out = context.io.out;
    forEachTrashRow(context.state, [&](JunkMail&& row) {
      out << terminalText(mailNameOf(row.entryLine).utf8()) << '\t'
          << terminalText(row.title.utf8()) << '\t' << terminalText(shownFromText(row, decode()));
      if (row.forged) out << '\t' << terminalText(forgedSenderNote(*row.forged));
      out << '\n';
    });
    return kExitDone;
  }
};

class HarvestCommand : public MailboxCommand {
 public:
  HarvestCommand() : MailboxCommand("harvest", "全フォルダのメールから差出人を登録する", false) {}

  void addOptions(CLI::App& command) override {
    MailboxCommand::addOptions(command);
    command.add_flag("--recipients", recipients_,
                     "自分のアドレスから送ったメールの宛先 (To, Cc, Bcc) も登録する");
  }

  int run(CommandContext& context) override {
    CliIo& io = context.io;
    CliPrompter prompter(io);
    Harvest harvest;
    // The flag, or the setting that the settings window and `settings` keep.
    const bool recipients = recipients_ || settings::kHarvestRecipients.read(*context.state.db);
    if (recipients) {
      if (readOwnAddresses(*context.state.db).empty()) prompter.inform(msg::kNoOwnAddresses);
      harvest.alsoRecipients();
    }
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
    progress.stopAsked = stopRequested;
    HarvestResult result =
        harvest.run(*context.state.db, context.state.mailboxFolder, prompter, progress);
    if (io.errIsTerminal && max > 0) io.err << '\n';
    if (result.outcome == HarvestOutcome::kStopped) {
      io.err << msg::harvestStopped(result.filesRead) << '\n';
      throw Stopped();
    }
    if (result.outcome != HarvestOutcome::kDone) return prompter.finish(kExitRefused);
    io.out << msg::harvestSummary(result.filesRead, result.passedOver()) << '\n';
    if (recipients)
      io.out << msg::recipientsSummary(result.sentMails, result.newFromSentMail)
             << msg::recipientFieldsCut(result.cutFields) << '\n';
    return prompter.finish(kExitDone);
  }

 private:
  bool recipients_ = false;
};

// Shows one mail of the inbox (or of the trash index, whose mails stay in the inbox folder):
// its header decoded and the first lines of its text, never more of the file than that.
class ShowCommand : public MailboxCommand {
 public:
  ShowCommand()
      : MailboxCommand("show", "メールの日付・差出人・宛先・件名と本文の最初の行を表示する",
                       false) {}

  void addOptions(CLI::App& command) override {
    MailboxCommand::addOptions(command);
    command.add_option("NAME", name_, "メールファイル名 (8 文字)")->required();
  }

  StoreAccess storeAccess() const override { return StoreAccess::ReadOnlyIfUnwritable; }

  int run(CommandContext& context) override {
    CliPrompter prompter(context.io);
    const AppState& state = context.state;
    if (!isMailboxFolder(state.mailboxFolder)) {
      prompter.inform(msg::kMailboxNotSet);
      return prompter.finish(kExitRefused);
    }
    const std::string name = name_.ends_with(".ALM") ? name_.substr(0, name_.size() - 4) : name_;
    // A name that reads as another one (longer, or with a separator) names no mail.
    const std::optional<std::string> fileName = mailFileNameOf(Cp932Text::fromUtf8(name));
    // Only a mail of the mailbox is shown: one that an index names, and never through a link.
    if (name.empty() || fileName != name + ".ALM" || !isListedMail(state, *fileName)) {
      prompter.inform(msg::previewMissing(name_));
      return prompter.finish(kExitRefused);
    }
    const MailPreview preview = previewOfFile(state.inboxFolder + *fileName);
    context.io.out << previewReport(preview);
    return prompter.finish(kExitDone);
  }

 private:
  std::string name_;
};

// The store that watch works on, opened again when another file has taken its name (a backup put
// back, another copy of the store moved there).
class WatchedStore {
 public:
  // The store was opened before it could be told apart: a file that took its name in between
  // would pass for the one opened. So the first follow() opens it again, told apart first.
  explicit WatchedStore(AppState& state) : state_(state) {}

  // Opens the store again when the file at its path is another one now; one that is missing for
  // the moment is kept until it is back. The old one is closed first: its log beside it ("-wal")
  // goes with it, so that the new one never takes it for its own. The file is told apart before
  // it is opened: one that takes the name in between is opened again at the next follow().
  void follow() {
    const std::filesystem::path path = state_.db->path();
    Identity now;
    if (!identify(path, now) || (identified_ && now == opened_)) return;
    state_.db.reset();
    state_.db = Store::open(path, StoreAccess::Write);
    opened_ = now;
    identified_ = true;
  }

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
  };
  static bool identify(const std::filesystem::path& path, Identity& identity) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {st.st_dev, st.st_ino};
    return true;
  }

  AppState& state_;
  Identity opened_;
  bool identified_ = false;  // not until the store is opened here
};

class WatchCommand : public MailboxCommand {
  // After a check: the recipients of the mail sent since the one before, when that is set.
  static void registerSentRecipients(SentMailWatch& watch, AppState& state, std::ostream& out,
                                     Prompter& prompter) {
    try {
      const SentMailResult sent = watch.afterCheck(*state.db, state.mailboxFolder);
      if (sent.sentMails > 0)
        out << msg::recipientsSummary(sent.sentMails, sent.newAddresses)
            << msg::recipientFieldsCut(sent.cutFields) << '\n';
    } catch (const Error& e) {
      prompter.informFailure(e.text(), e.cause());
    }
  }

 public:
  WatchCommand() : MailboxCommand("watch", "自動チェックを続ける (Ctrl+C で終了)", true) {}

  int run(CommandContext& context) override {
    CliIo& io = context.io;
    AppState& state = context.state;
    const std::string givenFolder = state.mailboxFolder;  // --mailbox, already absolute
    WatchedStore store(state);
    CheckSession session;
    SentMailWatch sentMailWatch;
    bool clockStarted = false;
    for (;;) {
      // The settings as they stand now: settings may have changed them since the last tick.
      store.follow();
      const std::int32_t interval = state.timer.interval;
      readSettings(state);
      if (mailboxFolder()) {
        state.mailboxFolder = givenFolder;
        state.inboxFolder = inboxPathOf(givenFolder);
      }
      if (const std::optional<int> status = unusableSetting(state, io)) return *status;
      if (!clockStarted || state.timer.interval != interval) {
        state.timer.start(dayClockNow(), std::chrono::steady_clock::now());
        clockStarted = true;
      }
      tick(io, state, session, sentMailWatch);
      for (int i = 0; i < 10; ++i) {
        stopIfRequested();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

 private:
  // Ends watch on a setting that starting it again would not mend; none when the settings work.
  static std::optional<int> unusableSetting(const AppState& state, CliIo& io) {
    const bool timerOff = state.timer.interval <= 0;
    const bool noMailbox =
        !isMailboxFolder(state.mailboxFolder) || !isMailboxFolder(state.inboxFolder);
    if (timerOff) io.err << msg::kTimerOff << '\n';
    if (noMailbox) io.err << msg::kWatchNoMailbox << '\n';
    return timerOff || noMailbox ? std::optional(kExitSetting) : std::nullopt;
  }

  void tick(CliIo& io, AppState& state, CheckSession& session, SentMailWatch& sentMailWatch) const {
    CliPrompter prompter(io);
    std::size_t before = session.junkList.count();
    const double now = state.timer.secondsSinceStartMidnight(std::chrono::steady_clock::now());
    std::optional<CheckResult> result = onCheckTimerTick(state, session, false, now, prompter);
    printMails(io.out, session.junkList.rows(), before);
    if (result && result->completed) io.out << msg::countText(result->moved) << '\n';
    if (result) registerSentRecipients(sentMailWatch, state, io.out, prompter);
    io.out << std::flush;
    prompter.finish(kExitRefused);
  }
};

}  // namespace

std::unique_ptr<Command> makeCheckCommand() {
  return std::make_unique<CheckCommand>();
}
std::unique_ptr<Command> makeRestoreCommand() {
  return std::make_unique<RestoreCommand>();
}
std::unique_ptr<Command> makeUndoCommand() {
  return std::make_unique<UndoCommand>();
}
std::unique_ptr<Command> makeTrashCommand() {
  return std::make_unique<TrashCommand>();
}
std::unique_ptr<Command> makeHarvestCommand() {
  return std::make_unique<HarvestCommand>();
}
std::unique_ptr<Command> makeShowCommand() {
  return std::make_unique<ShowCommand>();
}
std::unique_ptr<Command> makeWatchCommand() {
  return std::make_unique<WatchCommand>();
}

}  // namespace noctaris
