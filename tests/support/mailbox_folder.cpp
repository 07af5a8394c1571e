/*
 * Reads, writes and compares a mailbox's three index files as raw bytes split into CR LF lines.
 * entries and lostEntries use those lines to tell whether an entry went missing across a run,
 * IndexVersions records each whole version seen so a later read can be checked against them, and
 * strayFiles finds leftover files by name.
 */
#include "support/mailbox_folder.h"

#include <algorithm>

#include "mailbox/mailbox.h"
#include "support/test_support.h"

namespace noctaris::test {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  // "a\r\nb" gives {"a","b"} and "a\r\n" gives {"a"}; empty bytes give no lines, and "\r\n\r\n"
  // gives two empty ones.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end - at));
    at = end == std::string::npos ? bytes.size() : end + 2;
  }
  return lines;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string bytes;
  // Every line gets CR LF, so crlf(linesOf("a")) is "a\r\n".
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

void PrintTo(const IndexFiles& files, std::ostream* os) {
  *os << "ENTRY.LST " << ::testing::PrintToString(files.inboxIndex) << "\nTrash.box "
      << ::testing::PrintToString(files.trashIndex) << "\nENTRY.INI "
      << ::testing::PrintToString(files.counterFile);
}

std::vector<std::string> lostEntries(const IndexFiles& before, const IndexFiles& after) {
  const std::vector<std::string> was = MailboxFolder::entries(before);
  const std::vector<std::string> is = MailboxFolder::entries(after);
  std::vector<std::string> lost;
  // set_difference needs both inputs sorted, which entries ensures; it keeps duplicates, so an
  // entry that stood twice before and once after counts as lost once.
  std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(lost));
  return lost;
}

void IndexVersions::note(const IndexFiles& files) {
  inboxIndex_.insert(files.inboxIndex);
  trashIndex_.insert(files.trashIndex);
  counterFile_.insert(files.counterFile);
}

bool IndexVersions::holds(const IndexFiles& files) const {
  // Each file is looked up on its own, so a read that mixes versions from different notes still
  // holds.
  return inboxIndex_.count(files.inboxIndex) > 0 && trashIndex_.count(files.trashIndex) > 0 &&
         counterFile_.count(files.counterFile) > 0;
}

MailboxFolder::MailboxFolder(const fs::path& root)
    : mail(root / "Mail"),
      inbox(mail / "Inbox.box"),
      inboxIndex(inbox / "ENTRY.LST"),
      counterFile(inbox / "ENTRY.INI"),
      trashIndex(mail / "Trash.box") {
  fs::create_directories(inbox);
}

AppState MailboxFolder::appState(const fs::path& storePath) const {
  AppState appState;
  appState.db = Store::open(storePath);
  appState.mailboxFolder = mailboxFolder();
  appState.inboxFolder = inboxPathOf(appState.mailboxFolder);
  return appState;
}

void MailboxFolder::writeMail(const std::string& name, const std::string& content) const {
  writeBytes(inbox / (name + ".ALM"), content);
}

void MailboxFolder::write(const IndexFiles& files) const {
  writeBytes(inboxIndex, files.inboxIndex);
  writeBytes(trashIndex, files.trashIndex);
  writeBytes(counterFile, files.counterFile);
}

IndexFiles MailboxFolder::read() const {
  // The braces follow the field order of IndexFiles: inbox index, trash index, counter file.
  return {readBytes(inboxIndex), readBytes(trashIndex), readBytes(counterFile)};
}

std::vector<std::string> MailboxFolder::entries(const IndexFiles& files) {
  std::vector<std::string> all = linesOf(files.inboxIndex);
  for (const std::string& line : linesOf(files.trashIndex)) {
    // Trash lines without the prefix are the client's own and are left to clientTrash.
    if (line.starts_with(kMovedPrefix)) all.push_back(line.substr(kMovedPrefix.size()));
  }
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<std::string> MailboxFolder::clientTrash(const IndexFiles& files) {
  std::vector<std::string> client;
  for (const std::string& line : linesOf(files.trashIndex)) {
    if (!line.starts_with(kMovedPrefix)) client.push_back(line);
  }
  return client;
}

std::vector<std::string> MailboxFolder::strayFiles() const {
  static const std::vector<std::string> known = {
      "Inbox.box", "Trash.box",     "ENTRY.LST",      "ENTRY.INI",     "dum.tmp",
      "dum.dat",   "noctaris.lock", "noctaris.lines", "noctaris.moved"};
  std::vector<std::string> stray;
  for (const fs::path& folder : {mail, inbox}) {
    // Only the top level of each folder is listed; a known name is skipped in either folder, and
    // Inbox.box itself is listed in the mailbox folder.
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
      const std::string name = item.path().filename().string();
      if (name.ends_with(".ALM") || std::count(known.begin(), known.end(), name) > 0) continue;
      stray.push_back(name);
    }
  }
  return stray;
}

void MailboxFolder::removeStrayFiles() const {
  // strayFiles gives names without their folder, so each is removed from both; a name absent from
  // one folder is just not removed there.
  for (const std::string& name : strayFiles()) {
    fs::remove(inbox / name);
    fs::remove(mail / name);
  }
}

}  // namespace noctaris::test
