#include "cli/usage_messages.h"

#include <CLI/CLI.hpp>

#include <string_view>
#include <utility>

#include "common/messages.h"

namespace noctaris {

void useJapaneseHelp(CLI::App& app) {
  // Value names stay in capitals ("--store FILE"): CLI11 lines up its columns by bytes, so
  // Japanese there would push the descriptions out of line.
  for (auto [label, text] : {std::pair{"Usage", "使い方"},
                             {"OPTIONS", "オプション"},
                             {"SUBCOMMAND", "コマンド"},
                             {"Positionals", "引数"},
                             {"REQUIRED", ""},
                             {"TEXT", ""}}) {
    app.get_formatter()->label(label, text);
  }
  app.option_defaults()->group("オプション");
  app.set_help_flag("-h,--help", "この説明を表示する");
}

std::string usageError(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::size_t colon = what.find(": ");
  const std::string before = what.substr(0, colon);
  const std::string after = colon == std::string::npos ? std::string() : what.substr(colon + 2);
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    if (what == "A subcommand is required") return std::string(msg::kCommandMissing);
    if (what.ends_with(" is required")) {
      return msg::argumentMissing(
          what.substr(0, what.size() - std::string_view(" is required").size()));
    }
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    if (what.ends_with(" missing")) return msg::valueMissing(before);
  } else if (dynamic_cast<const CLI::ConversionError*>(&e)) {
    // "Could not convert: --yes = abc"
    const std::size_t equals = after.find(" = ");
    if (before == "Could not convert" && equals != std::string::npos) {
      return msg::cannotConvert(after.substr(0, equals), after.substr(equals + 3));
    }
  } else if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    return what;  // the option's name and the check's own text
  }
  return msg::usageError(what);
}

}  // namespace noctaris
