/*
 * Implements the "settings" subcommand: CLI11 fills the optional members from the command line,
 * storeAccess asks for a writable store only when some value is to change, and run saves each
 * given value and then prints the settings read back from the store. Every --own value is checked
 * before anything is saved, so one refused address leaves every setting as it was. --own-proposed
 * only prints addresses proposed from the mailbox folder and stores nothing. addOptions must run
 * and the line must be parsed before storeAccess or run, since both read the parsed members.
 */
#include <CLI/CLI.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "cli/commands/commands.h"
#include "cli/store_opening.h"
#include "cli/terminal_text.h"
#include "common/messages.h"
#include "harvest/own_addresses.h"
#include "store/schema.h"

namespace noctaris {

namespace {

// The timer setting as the settings window offers it.
std::string timerChoice(const std::string& text) {
  // Used as a CLI11 check: an empty result accepts the text, and any other result is the error
  // shown, here naming the allowed range of minutes.
  return TimerSetting::choose(text)
             ? std::string()
             : msg::timerChoice(text, TimerSetting::kFirstMinutes, TimerSetting::kLastMinutes);
}

// The help of --timer.
std::string timerHelp() {
  return "チェック間隔 (" + std::string(msg::kNoTimer) + " (none, 0) または " +
         std::to_string(TimerSetting::kFirstMinutes) + ".." +
         std::to_string(TimerSetting::kLastMinutes) + " 分)";
}

class SettingsCommand : public Command {
 public:
  SettingsCommand() : Command("settings", "設定を表示・変更する") {}

  void addOptions(CLI::App& command) override {
    command.add_option("--folder", folder_, "メールボックスのフォルダ")
        ->type_name("DIR")
        ->check(existingFolder);
    command.add_option("--timer", timer_, timerHelp())->type_name("MINUTES")->check(timerChoice);
    // The option is kept so that ownGiven can tell "--own" given with an empty value, which clears
    // the list, from no --own at all.
    ownOption_ =
        command.add_option("--own", own_, "自分のアドレス (空の値で消去)")->type_name("ADDRESS");
    command.add_flag("--own-proposed", proposeOwn_,
                     "送信済みフォルダから推定した自分のアドレスを表示する (保存しない)");
    command
        .add_option("--sent-recipients", sentRecipients_,
                    "自動チェックで送信したメールの宛先を登録する (on / off)")
        ->type_name("on|off")
        ->check(CLI::IsMember({"on", "off"}));
    command
        .add_option("--harvest-recipients", harvestRecipients_,
                    "アドレス抽出で送信したメールの宛先も登録する (on / off)")
        ->type_name("on|off")
        ->check(CLI::IsMember({"on", "off"}));
    command
        .add_option("--provider-verdict", providerVerdict_,
                    "送信ドメイン認証の判定に従う (on / off): メールサーバーが差出人のドメインを"
                    "詐称と判定したメールは、登録済みの差出人でも移動する")
        ->type_name("on|off")
        ->check(CLI::IsMember({std::string(schema::kOn), std::string(schema::kOff)}));
  }

  // Only showing the settings works on a store that cannot be written as well.
  StoreAccess storeAccess() const override {
    // --own-proposed is left out because it writes nothing; with only it, or nothing, given, the
    // command still works on a store that cannot be written.
    return folder_ || timer_ || ownGiven() || sentRecipients_ || harvestRecipients_ ||
                   providerVerdict_
               ? StoreAccess::Write
               : StoreAccess::ReadOnlyIfUnwritable;
  }

  int run(CommandContext& context) override {
    Store& store = *context.state.db;
    std::ostream& out = context.io.out;
    // Every value of --own is checked before anything is stored: --own replaces the whole list.
    if (ownGiven()) {
      // All refused values are reported before returning, so the user sees every bad address at
      // once rather than only the first.
      const std::vector<std::string> refused = refusedOwnAddresses(own_);
      for (const std::string& value : refused) {
        context.io.err << msg::notAnOwnAddress(terminalText(value)) << '\n';
      }
      if (!refused.empty()) {
        context.io.err << msg::kOwnAddressesKept << '\n';
        return kExitRefused;
      }
    }
    // The folder is stored absolute and normalized, so it does not depend on the directory the
    // command ran from; absoluteFolder throws Error when the path cannot be resolved.
    if (folder_) settings::kMailboxFolder.save(store, absoluteFolder(*folder_));
    // Stores the minutes that TimerSetting::choose gives for the already checked text, or 0 when
    // it gives none.
    if (timer_) settings::kTimer.save(store, TimerSetting::choose(*timer_).value_or(0));
    if (ownGiven()) saveOwnAddresses(store, own_);
    if (sentRecipients_) settings::kRecipientsAfterSend.save(store, *sentRecipients_ == "on");
    if (harvestRecipients_) {
      settings::kHarvestRecipients.save(store, *harvestRecipients_ == "on");
    }
    if (providerVerdict_) settings::kProviderVerdict.save(store, *providerVerdict_ == schema::kOn);
    // Folder and timer are printed from the raw stored values, with kMissingSetting for one never
    // set; terminalText escapes control and bidirectional characters.
    for (auto [key, label] : {std::pair{settings::kMailboxFolder.key, msg::kFolderLabel},
                              std::pair{settings::kTimer.key, msg::kTimerLabel}}) {
      const auto value = readSetting(store, key);
      out << label << ": " << terminalText(value.value_or(std::string(msg::kMissingSetting)))
          << '\n';
    }
    // The provider verdict is printed whether it is on or off; the recipient flags below only when
    // on.
    out << msg::kProviderVerdictBox << ": "
        << (settings::kProviderVerdict.read(store) ? schema::kOn : schema::kOff) << '\n';
    printOwnSettings(store, out);
    // The proposal looks in context.state.mailboxFolder, the folder set when the store was opened.
    if (proposeOwn_) printProposal(context.state.mailboxFolder, out);
    return kExitDone;
  }

 private:
  // The own addresses and the registration after a send, where they are set.
  static void printOwnSettings(Store& store, std::ostream& out) {
    // Printed only when at least one address is stored, so an empty list prints no line.
    const std::vector<std::string> own = readOwnAddresses(store);
    if (!own.empty()) {
      std::string joined;
      // The separator goes before every address but the first: ["a@x", "b@y"] becomes "a@x, b@y".
      for (const std::string& address : own) joined += (joined.empty() ? "" : ", ") + address;
      out << schema::kOwnAddressesKey << ": " << terminalText(joined) << '\n';
    }
    if (settings::kRecipientsAfterSend.read(store)) {
      out << settings::kRecipientsAfterSend.key << ": on\n";
    }
    if (settings::kHarvestRecipients.read(store)) {
      out << settings::kHarvestRecipients.key << ": on\n";
    }
  }

  static void printProposal(const std::string& mailboxFolder, std::ostream& out) {
    const std::vector<OwnAddressProposal> proposals = proposeOwnAddresses(mailboxFolder);
    if (proposals.empty()) {
      out << msg::kNoOwnProposal << '\n';
      return;
    }
    for (const OwnAddressProposal& proposal : proposals) {
      // A line of tab-separated fields, each made safe for the terminal.
      out << msg::ownProposalLine(terminalText(proposal.address), terminalText(proposal.folder),
                                  proposal.mails, proposal.looked)
          << '\n';
    }
    out << msg::kOwnProposalCliNote << '\n';
  }

  std::optional<std::string> folder_;
  std::optional<std::string> timer_;
  // ownOption_ is null until addOptions has run, and then ownGiven is false.
  bool ownGiven() const { return ownOption_ && ownOption_->count() > 0; }

  CLI::Option* ownOption_ = nullptr;
  std::vector<std::string> own_;
  bool proposeOwn_ = false;
  std::optional<std::string> sentRecipients_;
  std::optional<std::string> harvestRecipients_;
  std::optional<std::string> providerVerdict_;
};

}  // namespace

std::unique_ptr<Command> makeSettingsCommand() {
  return std::make_unique<SettingsCommand>();
}

}  // namespace noctaris
