#pragma once

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "addresses/own_address_set.h"
#include "store/store.h"

namespace noctaris {

// What one look for sent mail registered.
struct SentMailResult {
  int sentMails = 0;     // new mails from an own address
  int newAddresses = 0;  // recipients that the store did not hold
  int cutFields = 0;     // recipient fields of those mails cut by the header limit
};

// The registration of the people the user writes to, after each automatic check: the mail files
// that appeared below the mailbox folder since the look before, when the user sent them
// (sentMailHeader: from an own address, outside the inbox, named by no trash line, come through
// no server), have their recipients registered (never an own address). The first look learns what
// is there and registers nothing. A look stats each folder once and lists only the folders that
// changed (or had changed just before they were listed, since a file system's clock may be coarse);
// of those it reads only the mail files it has not seen there. Folders and files that cannot be
// read are passed over.
class SentMailWatch {
 public:
  SentMailResult look(Store& db, std::string_view mailboxFolder, const OwnAddresses& own);
  // look() with the stored settings, when the setting of the registration after a send is on;
  // nothing otherwise (and the next look after it is turned on learns first).
  SentMailResult afterCheck(Store& db, std::string_view mailboxFolder);

 private:
  struct Seen {
    timespec changed{};    // the folder's modification time when it was listed
    bool settled = false;  // it had not changed just before it was listed
    std::set<std::string> mailFiles;
    std::vector<std::string> subfolders;
  };
  struct Look;
  struct Fresh;
  void visit(Look& look, const std::string& folder, int depth);
  void registerRecipients(Store& db, const Look& look, const OwnAddresses& own,
                          SentMailResult& result) const;

  std::string root_;
  std::map<std::string, Seen> seen_;  // by folder path
};

}  // namespace noctaris
