#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace noctaris {

// The user's own addresses as a setting holds them: one a line (blanks, commas and semicolons
// separate them as well), each once whatever the case of its ASCII letters, in their order.
std::vector<std::string> ownAddressesOf(std::string_view setting);
// The own addresses stored; none when the setting is missing.
std::vector<std::string> readOwnAddresses(Store& db);
// Stores the addresses (ownAddressesOf's rule applied to them), one a line.
void saveOwnAddresses(Store& db, const std::vector<std::string>& addresses);
// True when address is one of own, ignoring the case of ASCII letters.
bool isOwnAddress(const std::vector<std::string>& own, std::string_view address);
// True for a mail sent from an own address: every mailbox of its From field is one of own.
bool isSentFrom(const std::vector<std::string>& own, const std::vector<std::string>& senders);

// An address that sent most of the mail of a folder: most likely the user's, in the mail
// client's folder of sent mail.
struct OwnAddressProposal {
  std::string address;  // UTF-8
  std::string folder;   // the folder, relative to the mailbox folder
  int mails = 0;        // the mails of the folder that it sent, of those looked at
  int looked = 0;       // the mails of the folder looked at
};

// The proposal of own addresses, for the user to confirm: in every folder below the mailbox
// folder but the inbox that holds at least kProposalMinMails mail files, the senders of its first
// kProposalSample files (by name) are counted; an address that sent at least four in five of
// them is proposed. Most mails first; an address once. Folders that cannot be read are passed
// over; a mailbox folder that is not set gives none.
inline constexpr int kProposalMinMails = 3;
inline constexpr int kProposalSample = 200;
std::vector<OwnAddressProposal> proposeOwnAddresses(std::string_view mailboxFolder);

}  // namespace noctaris
