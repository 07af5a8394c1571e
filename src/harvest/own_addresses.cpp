/*
 * Reads, checks and stores the user's own addresses, and proposes them from the mailbox tree.
 * proposeOwnAddresses reads the trash index, keeping only lines outside the inbox. visit then
 * walks the folders depth-first from the mailbox folder and skips the inbox branch.
 * mostFrequentSender counts the lone senders of each folder's first mail files that pass
 * unsentMailHeader. The per-folder winners are ordered by mails and each address is kept once by
 * ownAddressKey. saveOwnAddresses drops refused text and duplicates, storing one address a line.
 */
#include "harvest/own_addresses.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

#include "addresses/sender.h"
#include "app/settings.h"
#include "common/error.h"
#include "common/text.h"
#include "files/descriptors.h"
#include "harvest/folder_lister.h"
#include "harvest/recipients.h"
#include "harvest/sent_mail.h"
#include "mailbox/mailbox.h"
#include "mailbox/trashed_mails.h"

namespace noctaris {

namespace {

namespace fs = std::filesystem;

// Folders deeper than this below the mailbox folder are not looked into.
constexpr int kDeepest = 16;

// The tally of one folded address; it keeps the spelling seen first, so a proposal shows the
// address as its first mail wrote it.
struct Count {
  std::string address;
  int mails = 0;
};

// The sender that sent most of the first kProposalSample mail files of a folder that the user may
// have sent, and how many of them were looked at.
std::optional<OwnAddressProposal> mostFrequentSender(const Folder& folder,
                                                     std::string_view relative,
                                                     const TrashedMails& trashed) {
  std::vector<std::string> names;
  for (const FileSystemItem& file : folder.files()) {
    if (file.name().ends_with(".ALM")) names.push_back(file.name());
  }
  // With fewer matching names than kProposalMinMails no proposal can pass, so the folder is not
  // even opened.
  if (static_cast<int>(names.size()) < kProposalMinMails) return std::nullopt;
  std::map<std::string, Count> counts;  // by the address folded
  OwnAddressProposal best;
  try {
    const OpenFolder open(folder.path());
    for (const std::string& name : names) {
      // looked counts only files that passed unsentMailHeader and were read, so with
      // kProposalSample 200 the 201st such file is never read; skipped files do not count.
      if (best.looked == kProposalSample) break;
      std::string address;
      try {
        if (!unsentMailHeader({relative, name}, trashed,
                              [&] { return mailHeaderOf(open, name); })) {
          continue;
        }
        const std::vector<std::string> senders = registrationOf(fromLinesOf(open, name)).addresses;
        // A From field with no mailbox or several counts as looked at but names no sender, which
        // lowers the share of the best one.
        if (senders.size() == 1) address = senders.front();
      } catch (const Error&) {
        continue;
      }
      ++best.looked;
      if (address.empty()) continue;
      Count& count = counts[foldAscii(address)];
      if (count.address.empty()) count.address = address;
      // best changes only when a count goes strictly above it, so on a tie the address that
      // reached the count first stays.
      if (++count.mails > best.mails) {
        best.mails = count.mails;
        best.address = count.address;
      }
    }
  } catch (const Error&) {
    // The folder could not be opened: it gives no proposal, and the walk goes on past it.
    return std::nullopt;
  }
  // The four-in-five rule in integers: 8 of 10 passes (40 >= 40), 7 of 10 does not (35 < 40).
  if (best.looked < kProposalMinMails || best.mails * 5 < best.looked * 4) return std::nullopt;
  return best;
}

void visit(const FolderLister& lister, const fs::path& path, const std::string& relative, int depth,
           const TrashedMails& trashed, std::vector<OwnAddressProposal>& found) {
  std::optional<Folder> folder;
  try {
    folder.emplace(lister.list(path));
  } catch (const Error&) {
    // A folder that cannot be listed is passed over together with everything below it.
    return;
  }
  // The inbox holds the mail others sent: nothing below it is looked at.
  if (isInInbox(relative)) return;
  if (std::optional<OwnAddressProposal> best = mostFrequentSender(*folder, relative, trashed)) {
    best->folder = relative;
    found.push_back(std::move(*best));
  }
  // At kDeepest the folder itself is still counted; only its subfolders are left out.
  if (depth == kDeepest) return;
  for (const FileSystemItem& sub : folder->subfolders()) {
    // Top-level names get no leading separator, matching the relative form that isInInbox and the
    // trash lines use.
    const std::string name = relative.empty() ? sub.name() : relative + kSeparator + sub.name();
    visit(lister, path / sub.name(), name, depth + 1, trashed, found);
  }
}

}  // namespace

std::vector<std::string> readOwnAddresses(Store& db) {
  return ownAddressesOf(settings::kOwnAddresses.read(db));
}

OwnAddresses readOwnAddressSet(Store& db) {
  return OwnAddresses(readOwnAddresses(db));
}

std::vector<std::string> refusedOwnAddresses(const std::vector<std::string>& given) {
  std::vector<std::string> refused;
  for (const std::string& address : given) {
    const std::string_view text = trimBlanks(std::string_view(address));
    if (!text.empty() && !isOwnAddressText(text)) refused.push_back(address);
  }
  return refused;
}

void saveOwnAddresses(Store& db, const std::vector<std::string>& addresses) {
  std::string joined;
  std::unordered_set<std::string> keys;
  for (const std::string& address : addresses) {
    const std::string_view text = trimBlanks(std::string_view(address));
    // Blank or refused text is skipped, and so is an address whose key came earlier; the first
    // spelling is the one stored.
    if (!isOwnAddressText(text) || !keys.insert(ownAddressKey(text)).second) continue;
    if (!joined.empty()) joined += '\n';
    joined += text;
  }
  settings::kOwnAddresses.save(db, joined);
}

std::vector<OwnAddressProposal> proposeOwnAddresses(std::string_view mailboxFolder) {
  const std::string_view root = trimBlanks(mailboxFolder);
  if (!isMailboxFolder(root)) return {};
  TrashedMails trashed;
  try {
    trashed = TrashedMails::read(
        fs::path(root) / kTrashIndexName,
        [](std::string_view folder, std::string_view) { return !isInInbox(folder); });
  } catch (const Error&) {
    return {};  // the mail the user threw away cannot be told apart
  }
  std::vector<OwnAddressProposal> found;
  visit(FolderLister(), fs::path(root), "", 0, trashed, found);
  // stable_sort keeps walk order among equal counts, so the same tree always gives the same list.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.mails > b.mails; });
  std::vector<OwnAddressProposal> proposals;
  std::unordered_set<std::string> seen;
  for (OwnAddressProposal& proposal : found) {
    // After the sort, the first proposal with a key has the most mails, and later ones with that
    // key are dropped.
    if (!seen.insert(ownAddressKey(proposal.address)).second) continue;
    proposals.push_back(std::move(proposal));
  }
  return proposals;
}

}  // namespace noctaris
