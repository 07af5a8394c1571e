#include "check/mailbox_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/error.h"
#include "common/messages.h"
#include "mailbox/lines.h"

namespace noctaris::check_detail {

namespace fs = std::filesystem;

MailboxFiles::MailboxFiles(const Module1& m)
    : entryLst(m.inboxpath + "ENTRY.LST"),
      entryIni(m.inboxpath + "ENTRY.INI"),
      trashBox(m.mailpath + "Trash.box"),
      dumTmp(m.inboxpath + "dum.tmp"),
      dumDat(m.inboxpath + "dum.dat") {}

bool mailboxReady(const Module1& m) {
  if (m.mailpath.empty() || m.mailpath == "False" || m.inboxpath.empty()) return false;
  const fs::path folder(m.mailpath);
  const fs::path inbox(m.inboxpath);
  if (!folder.is_absolute() || !inbox.is_absolute()) return false;
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_directory(inbox, ec);
}

std::string contentOf(const fs::path& file) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) {
    const int error = errno;
    // Let the line reader tell a missing file from other failures, with its own message.
    LineReader probe(file);
    throw Error(msg::cannotReadFile(file.string(), std::strerror(error)));
  }
  std::string bytes;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) bytes.append(buffer, got);
  if (std::ferror(in.get())) throw Error(msg::cannotReadFile(file.string(), std::strerror(errno)));
  return bytes;
}

}  // namespace noctaris::check_detail
