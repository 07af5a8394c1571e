// Writes a mailbox folder for the harvest benchmark: count mail files ("XXXXXXXX.ALM") spread
// over nested folders up to four levels below the root, with CP932 headers, varied senders and
// From line forms, a few mails without a From line, some large bodies, and files the harvest
// must pass by (ENTRY.LST, ENTRY.INI, lower-case ".alm"). The same count and seed always give
// the same mailbox.
//
//   make_mailbox FOLDER COUNT [SEED]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail_generator.h"

namespace fs = std::filesystem;
using noctaris::bench::MailGenerator;

namespace {

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: make_mailbox FOLDER COUNT [SEED]\n";
    return 2;
  }
  try {
    fs::path root = argv[1];
    long count = std::strtol(argv[2], nullptr, 10);
    unsigned seed = argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1;
    if (count < 0) throw std::runtime_error("COUNT must not be negative");
    if (fs::exists(root) && !fs::is_empty(root)) {
      throw std::runtime_error(root.string() + " exists and is not empty");
    }
    MailGenerator generator(seed);

    // About 100 mails to a folder: accounts with an inbox, an outbox and nested folders.
    std::vector<fs::path> folders;
    std::vector<int> depth;
    std::size_t folderCount = std::max<std::size_t>(1, static_cast<std::size_t>(count) / 100);
    for (int a = 1; a <= 3; ++a) {
      fs::path account = root / ("Account" + std::to_string(a));
      for (const char* box : {"Inbox.box", "Outbox.box"}) {
        folders.push_back(account / box);
        depth.push_back(2);
      }
    }
    while (folders.size() < folderCount) {
      std::size_t parent = generator.pick(folders.size());
      if (depth[parent] >= 4) continue;
      folders.push_back(folders[parent] / ("Folder" + std::to_string(folders.size()) + ".box"));
      depth.push_back(depth[parent] + 1);
    }
    for (const fs::path& folder : folders) {
      fs::create_directories(folder);
      write(folder / "ENTRY.LST", "00000001.ALM 2024/04/01 09:00 ...:subject\r\n");
      write(folder / "ENTRY.INI", "[Mailbox]\r\nTotal=0\r\n");
    }
    write(root / "Trash.box", "");

    std::uint64_t bytes = 0;
    for (long i = 0; i < count; ++i) {
      const fs::path& folder = folders[generator.pick(folders.size())];
      char name[32];
      std::snprintf(name, sizeof name, "%08lX", static_cast<unsigned long>(i));
      std::string mail = generator.mail(static_cast<std::uint32_t>(i)).bytes;
      write(folder / (std::string(name) + ".ALM"), mail);
      bytes += mail.size();
      if (i % 1000 == 999) write(folder / (std::string(name) + ".alm"), mail);  // not a mail file
    }
    std::cout << "wrote " << count << " files (" << bytes / (1024 * 1024) << " MiB) in "
              << folders.size() << " folders under " << root.string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_mailbox: " << e.what() << "\n";
    return 1;
  }
}
