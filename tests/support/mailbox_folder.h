#pragma once

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"

// A mail client's mailbox folder in a test's temporary folder, for the tests that check what
// survives kills, a writing mail client and a failing disk.
namespace noctaris::test {

// The trash line prefix of a mail that the check moved.
inline const std::string kMovedPrefix = "Account1\\Inbox.box\\";

// An entry line as the mail client writes it: the mail's name, fields up to character 25, the
// mail file's name from character 26 on, and the title after the first colon.
inline std::string entryLine(const std::string& name, const std::string& title) {
  return name + "|1|2026121310000|" + name + ".ALM:" + title;
}

// The lines of bytes written with CR LF line ends, and back.
std::vector<std::string> linesOf(const std::string& bytes);
std::string crlf(const std::vector<std::string>& lines);

// The three index files, byte for byte.
struct IndexFiles {
  std::string inboxIndex;
  std::string trashIndex;
  std::string counterFile;
  bool operator==(const IndexFiles&) const = default;
};
void PrintTo(const IndexFiles& files, std::ostream* os);

// The entry lines of before that stand in neither index of after.
std::vector<std::string> lostEntries(const IndexFiles& before, const IndexFiles& after);

// Every version of each index file that a run went through, as noted before its steps.
class IndexVersions {
 public:
  void note(const IndexFiles& files);
  // True when each file of files is one of its versions: whole, never half-written.
  bool holds(const IndexFiles& files) const;

 private:
  std::set<std::string> inboxIndex_, trashIndex_, counterFile_;
};

class MailboxFolder {
 public:
  // Creates root/Mail/Inbox.box.
  explicit MailboxFolder(const std::filesystem::path& root);

  // The mailbox folder as the system keeps it, ending with the separator.
  std::string mailboxFolder() const { return mail.string() + "/"; }

  // The shared state of a run on this mailbox with the store at storePath.
  AppState appState(const std::filesystem::path& storePath) const;

  void writeMail(const std::string& name, const std::string& content) const;
  void write(const IndexFiles& files) const;
  IndexFiles read() const;

  // Every entry line in ENTRY.LST and, without the prefix, in the trash lines of moved mails,
  // sorted; the other trash lines (the mail client's own) in their order.
  static std::vector<std::string> entries(const IndexFiles& files);
  static std::vector<std::string> clientTrash(const IndexFiles& files);

  // Names in the mailbox and inbox folders that are neither the client's files, the system's
  // scratch and lock files, nor mail files: temporary copies left behind.
  std::vector<std::string> strayFiles() const;
  void removeStrayFiles() const;

  std::filesystem::path mail;
  std::filesystem::path inbox;
  std::filesystem::path inboxIndex;
  std::filesystem::path counterFile;
  std::filesystem::path trashIndex;
};

}  // namespace noctaris::test
