#pragma once

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace noctaris {

// Gives the help of app its Japanese labels, options group and help flag.
void useJapaneseHelp(CLI::App& app);

// CLI11 says what is wrong with the command line in English; the system says it in its own words.
std::string usageError(const CLI::ParseError& e);

}  // namespace noctaris
