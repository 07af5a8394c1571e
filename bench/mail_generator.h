// Mail files for the benchmarks: CP932 headers, senders with Japanese display names in five
// From line forms, about 1 in 100 mails without a From line, 1 in 200 with an attachment of
// 200 to 500 KB. The same seed always gives the same senders and mails.

#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/cp932_text.h"

namespace noctaris::bench {

// Converts UTF-8 text to its CP932 bytes through Cp932Text, as all the name, subject and body
// tables below are stored.
inline std::string cp932(std::string_view utf8) {
  return Cp932Text::fromUtf8(utf8).bytes();
}

inline constexpr std::string_view kFamilies[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤",
                                                 "渡辺", "中村", "小林", "加藤", "吉田", "山本",
                                                 "松本", "井上", "木村", "林",   "斎藤", "髙橋"};
inline constexpr std::string_view kGivens[] = {"太郎", "花子", "一郎", "美咲",   "翔太",     "陽菜",
                                               "健",   "由美", "大輔", "さくら", "ソフィア", "彩"};
inline constexpr std::string_view kSubjects[] = {"会議のお知らせ",
                                                 "【重要】請求書送付のご案内",
                                                 "Re: 見積もりの件",
                                                 "週報（第１２週）",
                                                 "ご注文ありがとうございます",
                                                 "Fw: 資料送付",
                                                 "①②③ 機種依存文字の件名",
                                                 "お問い合わせ"};
inline constexpr std::string_view kBodyLines[] = {
    "いつもお世話になっております。",           "下記の通りご連絡いたします。",
    "ご確認のほど、よろしくお願いいたします。", "---------------------------------",
    "Ｔｅｌ：０３－１２３４－５６７８",         "以上です。"};

// An address and display name; addresses are unique, while names repeat, since they come from 18
// family and 12 given names.
struct Sender {
  std::string address;
  std::string name;  // CP932
};

// One generated mail file and what it was made of.
struct Mail {
  std::string bytes;
  // Points into senders_ of the generator that made the mail, so it is valid only while that
  // generator lives; callers may index senders() by subtracting senders().data().
  const Sender* sender = nullptr;  // none when the mail has no From line
  std::string subject;             // CP932
};

class MailGenerator {
 public:
  // Sender i gets the address "user<i>@mail<i % 97>.example.co.jp", so 5000 addresses share 97
  // domains.
  static constexpr std::size_t kSenders = 5000;

  // The names are drawn from the same random stream as every later mail, so mail(n) gives the same
  // bytes only when mails are generated in the same order from a new generator of the same seed.
  explicit MailGenerator(unsigned seed) : random_(seed) {
    for (std::size_t i = 0; i < kSenders; ++i) {
      std::string name = std::string(kFamilies[pick(std::size(kFamilies))]) + " " +
                         std::string(kGivens[pick(std::size(kGivens))]);
      senders_.push_back(
          {"user" + std::to_string(i) + "@mail" + std::to_string(i % 97) + ".example.co.jp",
           cp932(name)});
    }
    for (std::string_view s : kSubjects) subjects_.push_back(cp932(s));
    for (std::string_view s : kBodyLines) bodyLines_.push_back(cp932(s));
  }

  // A uniform draw from 0 to n - 1; n must be at least 1.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  const std::vector<Sender>& senders() const { return senders_; }

  Mail mail(std::uint32_t number) {
    Mail mail;
    std::string& m = mail.bytes;
    m += "Return-Path: <bounce@relay.example.net>\r\n";
    // One to six Received headers, each with a tab-led continuation line, so the From line sits at
    // a varying depth.
    for (std::size_t i = 0, n = 1 + pick(6); i < n; ++i) {
      m += "Received: from relay" + std::to_string(i) +
           ".example.net (relay.example.net [192.0.2.1])\r\n\tby mx.example.jp with ESMTP id " +
           std::to_string(number) + "; Mon, 1 Apr 2024 09:00:00 +0900\r\n";
    }
    m += "Message-ID: <" + std::to_string(number) + "@example.jp>\r\n";
    m += "Date: Mon, 1 Apr 2024 09:00:00 +0900\r\n";
    // 99 draws in 100 give a From line; the other mails have no sender.
    if (pick(100) != 0) {  // about 1 in 100 has none
      mail.sender = &senders_[pick(senders_.size())];
      m += fromLine(*mail.sender) + "\r\n";
    }
    m += "To: me@example.jp\r\n";
    mail.subject = subjects_[pick(subjects_.size())];
    m += "Subject: " + mail.subject + "\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"Shift_JIS\"\r\n\r\n";
    for (std::size_t i = 0, n = 5 + pick(30); i < n; ++i) {
      m += bodyLines_[pick(bodyLines_.size())] + "\r\n";
    }
    // One draw in 200 adds a base64-looking part; it has no MIME multipart structure around it.
    if (pick(200) == 0) {  // an attachment of 200 to 500 KB
      m += "--boundary\r\nContent-Transfer-Encoding: base64\r\n\r\n";
      // With pick giving 0 this is 204800 / 78 = 2625 lines of 78 bytes (204750 bytes); with 299
      // it is 6550 lines (510900 bytes).
      std::size_t lines = (200 + pick(300)) * 1024 / 78;
      std::string line(76, 'A');
      for (std::size_t i = 0; i < lines; ++i) {
        // One character changes per line and the changes accumulate, so the lines differ from each
        // other.
        line[pick(76)] = static_cast<char>('a' + pick(26));
        m += line + "\r\n";
      }
    }
    return mail;
  }

 private:
  // Cases 0 and 1 both give the quoted-name form, making it twice as likely as each other form;
  // the default form uses one fixed encoded word for every sender, with only the address varying.
  std::string fromLine(const Sender& s) {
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

  std::mt19937 random_;
  std::vector<Sender> senders_;
  std::vector<std::string> subjects_;
  std::vector<std::string> bodyLines_;
};

}  // namespace noctaris::bench
