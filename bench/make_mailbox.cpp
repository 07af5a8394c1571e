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
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/ansi_text.h"

namespace fs = std::filesystem;
using noctaris::AnsiText;

namespace {

std::string cp932(std::string_view utf8) {
  return AnsiText::fromUtf8(utf8).bytes();
}

constexpr std::string_view kFamilies[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤",
                                          "渡辺", "中村", "小林", "加藤", "吉田", "山本",
                                          "松本", "井上", "木村", "林",   "斎藤", "髙橋"};
constexpr std::string_view kGivens[] = {"太郎", "花子", "一郎", "美咲",   "翔太",     "陽菜",
                                        "健",   "由美", "大輔", "さくら", "ソフィア", "彩"};
constexpr std::string_view kSubjects[] = {"会議のお知らせ",
                                          "【重要】請求書送付のご案内",
                                          "Re: 見積もりの件",
                                          "週報（第１２週）",
                                          "ご注文ありがとうございます",
                                          "Fw: 資料送付",
                                          "①②③ 機種依存文字の件名",
                                          "お問い合わせ"};
constexpr std::string_view kBodyLines[] = {
    "いつもお世話になっております。",           "下記の通りご連絡いたします。",
    "ご確認のほど、よろしくお願いいたします。", "---------------------------------",
    "Ｔｅｌ：０３－１２３４－５６７８",         "以上です。"};

struct Sender {
  std::string address;
  std::string name;  // CP932
};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {
    for (int i = 0; i < 5000; ++i) {
      std::string name = std::string(kFamilies[pick(std::size(kFamilies))]) + " " +
                         std::string(kGivens[pick(std::size(kGivens))]);
      senders_.push_back(
          {"user" + std::to_string(i) + "@mail" + std::to_string(i % 97) + ".example.co.jp",
           cp932(name)});
    }
    for (std::string_view s : kSubjects) subjects_.push_back(cp932(s));
    for (std::string_view s : kBodyLines) bodyLines_.push_back(cp932(s));
  }

  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string fromLine() {
    const Sender& s = senders_[pick(senders_.size())];
    switch (pick(6)) {
      case 0:
      case 1:
        return "From: \"" + s.name + "\" <" + s.address + ">";
      case 2:
        return "From: " + s.name + " <" + s.address + ">";
      case 3:
        return "From: " + s.address;
      case 4:
        return "From: " + s.address + " (" + s.name + ")";
      default:
        return "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <" + s.address + ">";
    }
  }

  std::string mail(std::uint32_t number) {
    std::string m;
    m += "Return-Path: <bounce@relay.example.net>\r\n";
    for (std::size_t i = 0, n = 1 + pick(6); i < n; ++i) {
      m += "Received: from relay" + std::to_string(i) +
           ".example.net (relay.example.net [192.0.2.1])\r\n\tby mx.example.jp with ESMTP id " +
           std::to_string(number) + "; Mon, 1 Apr 2024 09:00:00 +0900\r\n";
    }
    m += "Message-ID: <" + std::to_string(number) + "@example.jp>\r\n";
    m += "Date: Mon, 1 Apr 2024 09:00:00 +0900\r\n";
    if (pick(100) != 0) m += fromLine() + "\r\n";  // about 1 in 100 has none
    m += "To: me@example.jp\r\n";
    m += "Subject: " + subjects_[pick(subjects_.size())] + "\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"Shift_JIS\"\r\n\r\n";
    for (std::size_t i = 0, n = 5 + pick(30); i < n; ++i) {
      m += bodyLines_[pick(bodyLines_.size())] + "\r\n";
    }
    if (pick(200) == 0) {  // an attachment of 200 to 500 KB
      m += "--boundary\r\nContent-Transfer-Encoding: base64\r\n\r\n";
      std::size_t lines = (200 + pick(300)) * 1024 / 78;
      std::string line(76, 'A');
      for (std::size_t i = 0; i < lines; ++i) {
        line[pick(76)] = static_cast<char>('a' + pick(26));
        m += line + "\r\n";
      }
    }
    return m;
  }

 private:
  std::mt19937 random_;
  std::vector<Sender> senders_;
  std::vector<std::string> subjects_;
  std::vector<std::string> bodyLines_;
};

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
    Generator generator(seed);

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
      std::string mail = generator.mail(static_cast<std::uint32_t>(i));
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
