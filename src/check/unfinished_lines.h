#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "files/content_mark.h"

// The unfinished last lines of the index files: the mail client may still be writing them.
namespace noctaris {

// The file in the inbox folder that remembers the unfinished last lines that the last check saw.
inline constexpr const char* kUnfinishedLinesFileName = "noctaris.lines";

// A line without a terminator at the end of an index file is left as it is, byte for byte, and
// decided by a later run once the client has finished it. A client that never finishes it (it
// writes its separator only before its next line) would hold it back for ever: such a line is
// decided by the run that finds it just as the run before left it, the file unchanged across two
// runs. What the last run saw is kept by the length and hash of each file's unfinished line, in
// a small file of the inbox folder, written atomically by a run that holds the mailbox lock.
class UnfinishedLines {
 public:
  // Reads what the last run saw; nothing when the file is missing or cannot be read.
  explicit UnfinishedLines(const std::filesystem::path& inboxFolder);

  // True when tail, the unfinished last line of the index file named file, is the one that the
  // last run left there: it is decided now, as a line. Notes it as seen by this run either way.
  bool decide(const std::string& file, std::string_view tail);
  // Keeps what this run saw for the next one, when it differs from what the last one saw.
  void save() const;

 private:
  std::filesystem::path path_;
  std::map<std::string, ContentMark> before_;
  std::map<std::string, ContentMark> now_;
};

}  // namespace noctaris
