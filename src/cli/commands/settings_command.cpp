#include <CLI/CLI.hpp>

#include <optional>
#include <ostream>

#include "cli/commands/commands.h"
#include "cli/store_opening.h"
#include "cli/terminal_text.h"
#include "common/messages.h"
#include "store/schema.h"

namespace noctaris {

namespace {

// The timer setting as the settings window offers it: なし or 1 to 30 minutes.
std::string timerChoice(const std::string& text) {
  if (text == "なし") return {};
  for (int minutes = 1; minutes <= 30; ++minutes) {
    if (text == std::to_string(minutes)) return {};
  }
  return msg::timerChoice(text);
}

class SettingsCommand : public Command {
 public:
  SettingsCommand() : Command("settings", "設定を表示・変更する") {}

  void addOptions(CLI::App& command) override {
    command.add_option("--folder", folder_, "メールボックスのフォルダ")
        ->type_name("DIR")
        ->check(existingFolder);
    command.add_option("--timer", timer_, "チェック間隔 (なし, 1..30 分)")
        ->type_name("MINUTES")
        ->check(timerChoice);
    command
        .add_option("--provider-verdict", providerVerdict_,
                    "送信ドメイン認証の判定に従う (on, off)")
        ->type_name("on|off")
        ->check(CLI::IsMember({std::string(schema::kOn), std::string(schema::kOff)}));
  }

  // Only showing the settings works on a store that cannot be written as well.
  StoreAccess storeAccess() const override {
    return folder_ || timer_ || providerVerdict_ ? StoreAccess::Write
                                                 : StoreAccess::ReadOnlyIfUnwritable;
  }

  int run(CommandContext& context) override {
    Store& store = *context.state.db;
    std::ostream& out = context.io.out;
    if (folder_) saveSetting(store, schema::kFolderKey, absoluteFolder(*folder_));
    if (timer_) saveSetting(store, schema::kTimerKey, *timer_);
    if (providerVerdict_) saveSetting(store, schema::kProviderVerdictKey, *providerVerdict_);
    for (std::string_view key : {schema::kFolderKey, schema::kTimerKey}) {
      const auto value = readSetting(store, key);
      out << key << ": " << terminalText(value.value_or(std::string(msg::kMissingSetting))) << '\n';
    }
    out << schema::kProviderVerdictKey << ": "
        << (providerVerdictFrom(store) ? schema::kOn : schema::kOff) << '\n';
    return kExitDone;
  }

 private:
  std::optional<std::string> folder_;
  std::optional<std::string> timer_;
  std::optional<std::string> providerVerdict_;
};

}  // namespace

std::unique_ptr<Command> makeSettingsCommand() {
  return std::make_unique<SettingsCommand>();
}

}  // namespace noctaris
