// Times one junk check over an inbox of N mails, against a fresh store of R registered addresses
// and a trash index of T old lines, all made in a temporary folder that is removed afterwards.
// Every second sender of the generated mails is registered, so about half of the mails move.
//
//   check_bench [N [R [T]]]        (defaults: 10000 100000 10000)

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/module1.h"
#include "check/check.h"
#include "common/prompter.h"
#include "mail_generator.h"
#include "mailbox/ansi_text.h"
#include "mailbox/mailbox.h"
#include "store/store.h"

namespace fs = std::filesystem;
using noctaris::AnsiText;
using noctaris::bench::MailGenerator;

namespace {

constexpr std::size_t kEntryLineLength = 120;  // characters, as the mail client pads them
constexpr std::string_view kEntryDate = "2024/04/01 09:00";  // the last field of an entry line
constexpr std::uint32_t kFirstOldMail = 0x10000000;  // names of the mails already in the trash

class StderrPrompter : public noctaris::Prompter {
 public:
  void inform(std::string_view text) override {
    std::cerr << "message: " << text << "\n";
    ++messages;
  }
  bool askYesNo(std::string_view text) override {
    std::cerr << "question (answered No): " << text << "\n";
    ++messages;
    return false;
  }
  int messages = 0;
};

std::size_t countArgument(const char* text, const char* what) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-') {
    throw std::runtime_error(std::string(what) + " must be a whole number: " + text);
  }
  return static_cast<std::size_t>(value);
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::size_t linesIn(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

std::string mailName(std::uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(number));
  return name;
}

// "XXXXXXXX:subject", blanks, and the date, kEntryLineLength characters in all (CP932).
std::string entryLine(std::uint32_t number, const std::string& subject) {
  std::string line = mailName(number) + ":" + subject;
  const std::size_t length = AnsiText::fromBytes(line).length() + kEntryDate.size();
  if (length < kEntryLineLength) line.append(kEntryLineLength - length, ' ');
  return line.append(kEntryDate);
}

// User and system CPU seconds of the process so far.
std::pair<double, double> cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKiB(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// Starts the peak resident size (VmHWM) over from the current one, so that the peak read after
// the check is the check's own and not the setup's. False when the kernel does not allow it.
bool resetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.close();
  return static_cast<bool>(out);
}

struct Setup {
  std::size_t expectedMoves = 0;
  std::size_t sendersRegistered = 0;
};

// Writes mailpath (the mailbox folder, ending with the separator): Inbox.box with mails,
// ENTRY.LST and ENTRY.INI, and Trash.box beside it. Fills the store in one transaction.
Setup makeMailboxAndStore(const std::string& mailpath, noctaris::Store& store, std::size_t mails,
                          std::size_t addresses, std::size_t oldLines) {
  MailGenerator generator(1);
  const auto& senders = generator.senders();
  Setup setup;

  // Every second sender is registered (as far as R allows), the rest of R are other addresses.
  std::vector<bool> registered(senders.size(), false);
  std::vector<std::pair<std::string, std::string>> rows;  // address, name (UTF-8)
  for (std::size_t i = 0; i < senders.size() && rows.size() < addresses; i += 2) {
    registered[i] = true;
    rows.emplace_back(senders[i].address, AnsiText::fromBytes(senders[i].name).utf8());
  }
  setup.sendersRegistered = rows.size();
  for (std::size_t i = 0; rows.size() < addresses; ++i) {
    rows.emplace_back(
        "member" + std::to_string(i) + "@host" + std::to_string(i % 211) + ".example.com", " ");
  }
  // A store grows by harvests and restores, not in address order.
  std::shuffle(rows.begin(), rows.end(), std::mt19937(2));
  {
    noctaris::Store::Transaction transaction(store);
    for (const auto& [address, name] : rows) {
      store.execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {address, name});
    }
    transaction.commit();
  }

  const std::string inboxpath = noctaris::inboxPathOf(mailpath);
  fs::create_directories(inboxpath);
  std::string entries;
  for (std::size_t i = 0; i < mails; ++i) {
    const auto number = static_cast<std::uint32_t>(i);
    noctaris::bench::Mail mail = generator.mail(number);
    write(inboxpath + mailName(number) + ".ALM", mail.bytes);
    entries += entryLine(number, mail.subject) + "\r\n";
    if (!mail.sender || !registered[static_cast<std::size_t>(mail.sender - senders.data())]) {
      ++setup.expectedMoves;
    }
  }
  write(inboxpath + "ENTRY.LST", entries);
  write(inboxpath + "ENTRY.INI",
        "[Mailbox]\r\nTotal=" + std::to_string(mails) + "\r\nUnread=0\r\n");

  std::string trash;
  const std::string subject = noctaris::bench::cp932(noctaris::bench::kSubjects[0]);
  for (std::size_t i = 0; i < oldLines; ++i) {
    trash += "Account1\\Inbox.box\\" +
             entryLine(kFirstOldMail + static_cast<std::uint32_t>(i), subject) + "\r\n";
  }
  write(mailpath + "Trash.box", trash);
  return setup;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4) {
    std::cerr << "usage: check_bench [N [R [T]]]\n";
    return 2;
  }
  std::string dir = (fs::temp_directory_path() / "check-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  try {
    const std::size_t mails = argc > 1 ? countArgument(argv[1], "N") : 10000;
    const std::size_t addresses = argc > 2 ? countArgument(argv[2], "R") : 100000;
    const std::size_t oldLines = argc > 3 ? countArgument(argv[3], "T") : 10000;

    auto setupStart = std::chrono::steady_clock::now();
    noctaris::Module1 m;
    m.db = noctaris::Store::open(fs::path(dir) / "data.mdb");
    const std::string mailpath = (fs::path(dir) / "Mail").string() + noctaris::kSeparator;
    Setup setup = makeMailboxAndStore(mailpath, *m.db, mails, addresses, oldLines);
    noctaris::saveSetting(*m.db, "フォルダ", mailpath);
    noctaris::readSettings(m);
    double setupSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - setupStart).count();

    noctaris::CheckSession session;
    StderrPrompter prompter;
    const bool peakReset = resetPeakResident();
    const long rssBefore = statusKiB("VmRSS");
    const auto cpuBefore = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    noctaris::CheckResult result = noctaris::mailchk(m, session, prompter);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto cpuAfter = cpuSeconds();
    const long peak = statusKiB("VmHWM");

    const std::size_t inboxLeft = linesIn(m.inboxpath + "ENTRY.LST");
    const std::size_t trashLines = linesIn(mailpath + "Trash.box");
    std::printf("setup:       %.1f s (not timed)\n", setupSeconds);
    std::printf("inbox:       N = %zu mails, %zu of them to move\n", mails, setup.expectedMoves);
    std::printf("store:       R = %zu addresses (%zu of the %zu senders)\n", addresses,
                setup.sendersRegistered, MailGenerator::kSenders);
    std::printf("trash:       T = %zu old lines\n", oldLines);
    std::printf("moved:       %zu mails (%zu left in ENTRY.LST, %zu lines in Trash.box)\n",
                result.moved, inboxLeft, trashLines);
    std::printf("wall time:   %.3f s\n", seconds);
    std::printf("cpu time:    %.3f s user, %.3f s system\n", cpuAfter.first - cpuBefore.first,
                cpuAfter.second - cpuBefore.second);
    std::printf("throughput:  %.0f mails/s\n", static_cast<double>(mails) / seconds);
    std::printf("memory:      %ld KiB resident before the check, peak %ld KiB %s\n", rssBefore,
                peak, peakReset ? "during it" : "of the whole run (could not reset)");
    if (!result.completed || prompter.messages != 0 || result.moved != setup.expectedMoves ||
        inboxLeft != mails - result.moved || trashLines != oldLines + result.moved) {
      std::cerr << "check_bench: the check did not end as expected\n";
      status = 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "check_bench: " << e.what() << "\n";
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
