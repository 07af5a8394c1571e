#include "check/returned_mails.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "mailbox/mailbox.h"
#include "store/schema.h"

namespace noctaris {

namespace {

using Statements = schema::ReturnedMails;

// True only when the folder certainly holds no file of that name: a file that cannot be looked
// at for another reason is kept remembered.
bool isGone(const OpenFolder& folder, const std::string& name) {
  struct stat status {};
  return name.find('/') == std::string::npos &&
         fstatat(folder.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace

bool ReturnedMails::holds(const Cp932Text& entryLine) {
  const std::optional<std::string> name = mailFileNameOf(entryLine);
  if (!name) return false;
  if (!names_) names_ = returnedMailNames(db_);
  return names_->contains(*name);
}

std::unordered_set<std::string> returnedMailNames(Store& db) {
  std::unordered_set<std::string> names;
  db.each(Statements::kSelectAll, {}, [&](const RowView& row) { names.emplace(row.text(0)); });
  return names;
}

void rememberReturnedMail(Store& db, std::string_view mailFileName) {
  db.execute(Statements::kInsert, {mailFileName});
}

void forgetGoneReturnedMails(Store& db, const OpenFolder& inbox) {
  std::vector<std::string> gone;
  for (const std::string& name : returnedMailNames(db)) {
    if (isGone(inbox, name)) gone.push_back(name);
  }
  if (gone.empty()) return;
  Store::Transaction transaction(db);
  for (const std::string& name : gone) db.execute(Statements::kDelete, {name});
  transaction.commit();
}

}  // namespace noctaris
