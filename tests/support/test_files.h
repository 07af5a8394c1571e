#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/prompter.h"

// Test helpers that need no test framework: the core's tests and the window tests share them.
namespace noctaris::test {

// A fresh folder under the system's temporary folder (or under base), removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file access in raw bytes.
void writeBytes(const std::filesystem::path& file, std::string_view bytes);
std::string readBytes(const std::filesystem::path& file);

// Every entry below a folder, by its path relative to the folder: a file's bytes, "<folder>"
// for a folder. Equal before and after a run when the run changed nothing there.
std::map<std::string, std::string> treeBytes(const std::filesystem::path& folder);

// Records every message and question; answers questions from a script (No once it runs out).
class ScriptedPrompter : public Prompter {
 public:
  void inform(std::string_view text) override { messages.emplace_back(text); }
  // A failure's message goes with the others; its cause (empty when none) is kept apart.
  void informFailure(std::string_view text, std::string_view cause) override {
    inform(text);
    causes.emplace_back(cause);
  }
  bool askYesNo(std::string_view text) override {
    questions.emplace_back(text);
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<std::string> messages;
  std::vector<std::string> causes;  // one for each failure shown
  std::vector<std::string> questions;
  std::deque<bool> answers;
};

}  // namespace noctaris::test
