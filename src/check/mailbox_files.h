#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "files/descriptors.h"
#include "mailbox/cp932_text.h"
#include "mailbox/mailbox.h"

// Pieces shared by the check run and the restore; not part of the check's interface.
namespace noctaris::check_detail {

// The mailbox files that the check and the restore work on.
struct MailboxFiles {
  explicit MailboxFiles(const AppState& appState);
  std::filesystem::path inboxIndex;       // inbox index
  std::filesystem::path counterFile;      // counter file
  std::filesystem::path trashIndex;       // trash index, in the mailbox folder itself
  std::filesystem::path inboxScratch;     // scratch: new ENTRY.LST, then new ENTRY.INI
  std::filesystem::path trashScratch;     // scratch: new Trash.box
  std::filesystem::path unfinishedLines;  // what the last check saw of unfinished last lines
};

// True when the mailbox folder is set, absolute and exists, and holds its inbox folder. Nothing
// is opened before this holds, so an unset folder ("False") never reads a file relative to the
// working folder.
bool mailboxReady(const AppState& appState);
// Why the mailbox is not ready: the folder names another mail program's mailbox (Maildir, mbox,
// a Thunderbird profile), or it is not set right (of the kind MailboxFolderMissing when it is not
// there). textOf words the text, as the restore does.
Error mailboxNotReady(const AppState& appState,
                      const std::function<std::string(std::string_view)>& textOf = {});

// Finishes what earlier replacements of the three index files (and of the memory of unfinished
// lines) left: removes the temporary copies of a run stopped midway and carries the lines that the
// mail client wrote late into superseded files. A line carried by its content (the superseded file
// was rewritten) is one that stands in neither ENTRY.LST nor Trash.box, in either form: a mail that
// a run moved or returned stays where it went. Only a run that holds the mailbox lock calls it,
// before it reads the index files.
void settleReplacedFiles(const MailboxFiles& files);

// The From text and From field of an entry's mail file. A mail file that is missing, that the
// entry's mail name cannot name (a NUL or a path separator in it), or that is no plain file
// throws an Error of kind MailFileNotFound: the user is asked to move that mail aside.
FromLines fromLinesOf(const std::string& inboxFolder, const Cp932Text& entryLine);
// The same, with the inbox folder held open.
FromLines fromLinesOf(const OpenFolder& inbox, const Cp932Text& entryLine);

// The check's failure message for a mail file that is to be moved aside: it shows up to 200
// characters of line from kMailFileColumn on, the mail file's name in an entry line.
std::string checkFailedAt(const Cp932Text& line);

// The value of the last counter line of ENTRY.INI; empty without one, and when the file is
// missing or cannot be read (check.cpp).
std::string counterValue(const AppState& appState);

// The open store; an Error when there is none.
Store& storeOf(const AppState& appState);

// How often a replacement is tried again when the mail client changed the file meanwhile.
inline constexpr int kTries = 3;

// Marks a check or restore as running for as long as it lives.
class RunningGuard {
 public:
  explicit RunningGuard(bool& running) : running_(running) { running_ = true; }
  ~RunningGuard() { running_ = false; }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  bool& running_;
};

inline void callSeam(const std::function<void()>& seam) {
  if (seam) seam();
}

}  // namespace noctaris::check_detail
