#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "addresses/own_address_set.h"
#include "store/store.h"

namespace noctaris {

// The own addresses stored (ownAddressesOf the setting); none when the setting is missing.
std::vector<std::string> readOwnAddresses(Store& db);
// The same, to compare senders and recipients with.
OwnAddresses readOwnAddressSet(Store& db);
// The addresses given that are no own address (isOwnAddressText), in their order, each as given;
// blank ones (which stand for none) are not among them.
std::vector<std::string> refusedOwnAddresses(const std::vector<std::string>& given);
// Stores the addresses given that are own addresses, each once (ownAddressKey), one a line, in
// their order. Time and memory grow with their number, no faster.
void saveOwnAddresses(Store& db, const std::vector<std::string>& addresses);

// An address that sent most of the mail of a folder: most likely the user's, in the mail
// client's folder of sent mail.
struct OwnAddressProposal {
  std::string address;  // UTF-8
  std::string folder;   // the folder, relative to the mailbox folder
  int mails = 0;        // the mails of the folder that it sent, of those looked at
  int looked = 0;       // the mails of the folder looked at
};

// The proposal of own addresses, for the user to confirm: in every folder below the mailbox
// folder that holds at least kProposalMinMails mail files the user may have sent (unsentMailHeader:
// not in the inbox, named by no trash line, come through no server), the senders of the first
// kProposalSample such files (by name) are counted; an address that sent at least four in five
// of them is proposed. Most mails first; an address once. Folders that cannot be read are passed
// over; a mailbox folder that is not set gives none.
inline constexpr int kProposalMinMails = 3;
inline constexpr int kProposalSample = 200;
std::vector<OwnAddressProposal> proposeOwnAddresses(std::string_view mailboxFolder);

}  // namespace noctaris
