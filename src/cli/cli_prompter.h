#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "common/prompter.h"

namespace noctaris {

// Collects the system's messages; the command prints them to stdout when it succeeded and to
// stderr when it was refused. Questions are asked only on a terminal (or answered by --yes).
class CliPrompter : public Prompter {
 public:
  explicit CliPrompter(CliIo& io, std::optional<bool> presetAnswer = std::nullopt)
      : io_(io), presetAnswer_(presetAnswer) {}

  void inform(std::string_view text) override { messages_.push_back({std::string(text), {}}); }
  void informFailure(std::string_view text, std::string_view cause) override {
    messages_.push_back({std::string(text), std::string(cause)});
  }
  bool askYesNo(std::string_view text) override;

  // Prints the messages collected and returns status.
  int finish(int status);

 private:
  CliIo& io_;
  std::optional<bool> presetAnswer_;
  struct Message {
    std::string text;
    std::string cause;  // empty when none
  };
  std::vector<Message> messages_;
};

}  // namespace noctaris
