// The inbox of the junk check benchmarks: a mailbox folder whose Inbox.box holds N generated
// mails with their ENTRY.LST and ENTRY.INI, a Trash.box of T old lines beside it, and a store of
// R registered addresses: every second sender of the generated mails, and made-up addresses for
// the rest. So about half of the mails move. The same N, R and T always give the same files.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mail_generator.h"
#include "mailbox/cp932_text.h"
#include "mailbox/mailbox.h"
#include "store/store.h"

namespace noctaris::bench {

inline constexpr std::size_t kEntryLineLength = 120;  // characters, as the mail client pads them
inline constexpr std::string_view kEntryDate = "2024/04/01 09:00";  // an entry line's last field
inline constexpr std::uint32_t kFirstOldMail = 0x10000000;  // names of the mails in the trash

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline std::string mailName(std::uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(number));
  return name;
}

// "XXXXXXXX:subject", blanks, and the date, kEntryLineLength characters in all (CP932).
inline std::string entryLine(std::uint32_t number, const std::string& subject) {
  std::string line = mailName(number) + ":" + subject;
  const std::size_t length = Cp932Text::fromBytes(line).length() + kEntryDate.size();
  if (length < kEntryLineLength) line.append(kEntryLineLength - length, ' ');
  return line.append(kEntryDate);
}

struct InboxSetup {
  std::size_t expectedMoves = 0;
  std::size_t sendersRegistered = 0;
};

// Writes mailboxFolder (the mailbox folder, ending with the separator): Inbox.box with the mails,
// ENTRY.LST and ENTRY.INI, and Trash.box beside it. Fills the store in one transaction.
inline InboxSetup makeInboxAndStore(const std::string& mailboxFolder, Store& store,
                                    std::size_t mails, std::size_t addresses,
                                    std::size_t oldLines) {
  MailGenerator generator(1);
  const auto& senders = generator.senders();
  InboxSetup setup;

  // Every second sender is registered (as far as R allows), the rest of R are other addresses.
  std::vector<bool> registered(senders.size(), false);
  std::vector<std::pair<std::string, std::string>> rows;  // address, name (UTF-8)
  for (std::size_t i = 0; i < senders.size() && rows.size() < addresses; i += 2) {
    registered[i] = true;
    rows.emplace_back(senders[i].address, Cp932Text::fromBytes(senders[i].name).utf8());
  }
  setup.sendersRegistered = rows.size();
  for (std::size_t i = 0; rows.size() < addresses; ++i) {
    rows.emplace_back(
        "member" + std::to_string(i) + "@host" + std::to_string(i % 211) + ".example.com", " ");
  }
  // A store grows by harvests and restores, not in address order.
  std::shuffle(rows.begin(), rows.end(), std::mt19937(2));
  {
    Store::Transaction transaction(store);
    for (const auto& [address, name] : rows) {
      store.execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {address, name});
    }
    transaction.commit();
  }

  const std::string inboxFolder = inboxPathOf(mailboxFolder);
  std::filesystem::create_directories(inboxFolder);
  std::string entries;
  for (std::size_t i = 0; i < mails; ++i) {
    const auto number = static_cast<std::uint32_t>(i);
    Mail mail = generator.mail(number);
    writeFile(inboxFolder + mailName(number) + ".ALM", mail.bytes);
    entries += entryLine(number, mail.subject) + "\r\n";
    if (!mail.sender || !registered[static_cast<std::size_t>(mail.sender - senders.data())]) {
      ++setup.expectedMoves;
    }
  }
  writeFile(inboxFolder + "ENTRY.LST", entries);
  writeFile(inboxFolder + "ENTRY.INI",
            "[Mailbox]\r\nTotal=" + std::to_string(mails) + "\r\nUnread=0\r\n");

  std::string trash;
  const std::string subject = cp932(kSubjects[0]);
  for (std::size_t i = 0; i < oldLines; ++i) {
    trash += "Account1\\Inbox.box\\" +
             entryLine(kFirstOldMail + static_cast<std::uint32_t>(i), subject) + "\r\n";
  }
  writeFile(mailboxFolder + "Trash.box", trash);
  return setup;
}

// A whole number given on the command line.
inline std::size_t countArgument(const char* text, const char* what) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-') {
    throw std::runtime_error(std::string(what) + " must be a whole number: " + text);
  }
  return static_cast<std::size_t>(value);
}

}  // namespace noctaris::bench
