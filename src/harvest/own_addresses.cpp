#include "harvest/own_addresses.h"

#include <algorithm>
#include <map>
#include <optional>

#include "addresses/sender.h"
#include "app/app_state.h"
#include "common/error.h"
#include "common/text.h"
#include "files/descriptors.h"
#include "harvest/folder_lister.h"
#include "mailbox/mailbox.h"
#include "store/schema.h"

namespace noctaris {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparators = " \t\r\n,;";
// Folders deeper than this below the mailbox folder are not looked into.
constexpr int kDeepest = 16;

struct Count {
  std::string address;
  int mails = 0;
};

// The sender that sent most of the first kProposalSample mail files of a folder, and how many of
// them were looked at.
std::optional<OwnAddressProposal> mostFrequentSender(const Folder& folder) {
  std::vector<std::string> names;
  for (const FileSystemItem& file : folder.files()) {
    if (file.name().ends_with(".ALM")) names.push_back(file.name());
    if (static_cast<int>(names.size()) == kProposalSample) break;
  }
  if (static_cast<int>(names.size()) < kProposalMinMails) return std::nullopt;
  std::map<std::string, Count> counts;  // by the address folded
  OwnAddressProposal best;
  try {
    const OpenFolder open(folder.path());
    for (const std::string& name : names) {
      std::string address;
      try {
        const std::vector<std::string> senders = registrationOf(fromLinesOf(open, name)).addresses;
        if (senders.size() == 1) address = senders.front();
      } catch (const Error&) {
        continue;
      }
      ++best.looked;
      if (address.empty()) continue;
      Count& count = counts[foldAscii(address)];
      if (count.address.empty()) count.address = address;
      if (++count.mails > best.mails) {
        best.mails = count.mails;
        best.address = count.address;
      }
    }
  } catch (const Error&) {
    return std::nullopt;
  }
  if (best.looked < kProposalMinMails || best.mails * 5 < best.looked * 4) return std::nullopt;
  return best;
}

void visit(const FolderLister& lister, const fs::path& path, const std::string& relative, int depth,
           std::vector<OwnAddressProposal>& found) {
  std::optional<Folder> folder;
  try {
    folder.emplace(lister.list(path));
  } catch (const Error&) {
    return;
  }
  // The inbox holds the mail others sent.
  if (relative != "Inbox.box") {
    if (std::optional<OwnAddressProposal> best = mostFrequentSender(*folder)) {
      best->folder = relative;
      found.push_back(std::move(*best));
    }
  }
  if (depth == kDeepest) return;
  for (const FileSystemItem& sub : folder->subfolders()) {
    const std::string name = relative.empty() ? sub.name() : relative + kSeparator + sub.name();
    visit(lister, path / sub.name(), name, depth + 1, found);
  }
}

}  // namespace

std::vector<std::string> ownAddressesOf(std::string_view setting) {
  std::vector<std::string> addresses;
  std::size_t at = 0;
  while (at < setting.size()) {
    const std::size_t begin = setting.find_first_not_of(kSeparators, at);
    if (begin == std::string_view::npos) break;
    std::size_t end = setting.find_first_of(kSeparators, begin);
    if (end == std::string_view::npos) end = setting.size();
    const std::string address(setting.substr(begin, end - begin));
    if (!isOwnAddress(addresses, address)) addresses.push_back(address);
    at = end;
  }
  return addresses;
}

std::vector<std::string> readOwnAddresses(Store& db) {
  return ownAddressesOf(readSetting(db, schema::kOwnAddressesKey).value_or(""));
}

void saveOwnAddresses(Store& db, const std::vector<std::string>& addresses) {
  std::string value;
  for (const std::string& address : addresses) value += address + '\n';
  std::string joined;
  for (const std::string& address : ownAddressesOf(value)) {
    if (!joined.empty()) joined += '\n';
    joined += address;
  }
  saveSetting(db, schema::kOwnAddressesKey, joined);
}

bool isOwnAddress(const std::vector<std::string>& own, std::string_view address) {
  const std::string folded = foldAscii(address);
  return std::any_of(own.begin(), own.end(),
                     [&](const std::string& mine) { return foldAscii(mine) == folded; });
}

bool isSentFrom(const std::vector<std::string>& own, const std::vector<std::string>& senders) {
  return !senders.empty() && std::all_of(senders.begin(), senders.end(), [&](const auto& address) {
    return isOwnAddress(own, address);
  });
}

std::vector<OwnAddressProposal> proposeOwnAddresses(std::string_view mailboxFolder) {
  const std::string_view root = trimBlanks(mailboxFolder);
  if (!isMailboxFolder(root)) return {};
  std::vector<OwnAddressProposal> found;
  visit(FolderLister(), fs::path(root), "", 0, found);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.mails > b.mails; });
  std::vector<OwnAddressProposal> proposals;
  std::vector<std::string> seen;
  for (OwnAddressProposal& proposal : found) {
    if (isOwnAddress(seen, proposal.address)) continue;
    seen.push_back(proposal.address);
    proposals.push_back(std::move(proposal));
  }
  return proposals;
}

}  // namespace noctaris
