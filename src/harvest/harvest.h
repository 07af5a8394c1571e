#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/prompter.h"
#include "store/store.h"

namespace noctaris {

// How the harvest drives a progress bar: the range once, when the number of mail files is known,
// then the value after each file. Any may be left empty.
struct HarvestProgress {
  std::function<void(float min, float max)> setRange;
  std::function<void(float value)> setValue;
  // Asked between two folders while they are listed and between two mail files: true stops the
  // harvest there. The registrations of the files read stay (committed), the listing goes.
  std::function<bool()> stopAsked;
};

enum class HarvestOutcome {
  kAlreadyRun,       // this Harvest had run before: nothing was done
  kMailboxNotSet,    // the user was told so; nothing was read
  kTrashUnreadable,  // Trash.box could not be read, and the user was told so; nothing was read
  kStopped,          // stopAsked said so: filesRead mail files were done
  kDone,
};

struct HarvestResult {
  HarvestOutcome outcome = HarvestOutcome::kAlreadyRun;
  std::int32_t filesRead = 0;          // mail files done (those named by a trash line among them)
  std::int32_t filesPassedOver = 0;    // mail files that were gone or could not be read
  std::int32_t foldersPassedOver = 0;  // folders that were gone or could not be listed
  std::int32_t sentMails = 0;        // mails the user sent (sentMailHeader), their recipients read
  std::int32_t newFromSentMail = 0;  // addresses first registered as such a recipient
  std::int32_t cutFields = 0;        // recipient fields of such mails cut by the header limit
  std::int32_t passedOver() const { return filesPassedOver + foldersPassedOver; }
};

// One harvest, as run by one opening of the progress window.
class Harvest {
 public:
  // Registers the sender of every "*.ALM" file in the mailbox folder and every folder below it,
  // at any depth, as registerSenderOf does, but never an own address (readOwnAddresses), and
  // nothing of a mail file that a line of Trash.box names (TrashedMails): the junk that a check
  // moved, whose files stay in the inbox folder, and the mail that the user threw away. The
  // mailbox folder is taken as it is set, without the blanks around it. Folders are listed level
  // by level and the files read in the order they were listed (names in byte order within a
  // folder), so the same tree always registers in the same order. Links to folders are not
  // followed. The folders still to visit are rows of the work table; the mail files are read
  // ahead on threads of their own and registered here in their order. A file that the progress
  // callback removes is passed over.
  //
  // Runs once per Harvest: a later call does nothing. A mailbox folder that is not set (empty or
  // not an absolute path) or not a folder, and a Trash.box that is there but cannot be read, are
  // reported through the prompter. A folder or file that is gone or cannot be read is passed
  // over; when any was, the count is reported through the prompter at the end. A store failure
  // throws Error after the work table has been emptied (registrations of earlier batches stay).
  // The work table リストアップ is empty afterwards, whatever happened.
  HarvestResult run(Store& db, std::string_view mailboxFolder, Prompter& prompter,
                    const HarvestProgress& progress = {});

  // Before run: the harvest also registers the recipients (recipientsOf) of every mail that the
  // user sent (sentMailHeader), never an own address itself.
  void alsoRecipients() { recipients_ = true; }

  bool hasRun() const { return hasRun_; }
  // Mail files finished in this harvest (read or passed over).
  std::int32_t filesDone() const { return filesDone_; }

 private:
  bool hasRun_ = false;
  std::int32_t filesDone_ = 0;
  bool recipients_ = false;
};

}  // namespace noctaris
