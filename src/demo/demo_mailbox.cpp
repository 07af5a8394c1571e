/*
 * Builds a fixed demo mailbox from two tables, writes it in the mail client's layout, and sets the
 * store up to match. kMails refers to kSenders by index. mailText assembles each mail's headers
 * and body as UTF-8 with CR LF line ends, then converts the whole text to CP932. writeMailbox
 * writes the mail files, then the ENTRY.LST index and ENTRY.INI, each through writeFileAtomically.
 * prepareStore registers or removes the senders in one transaction and records the folder, and
 * counts derives its totals from the same tables.
 */
#include "demo/demo_mailbox.h"

#include <array>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "files/atomic_replace.h"
#include "mailbox/cp932_text.h"
#include "mailbox/mailbox.h"
#include "store/schema.h"

namespace noctaris::demo {

namespace {

namespace fs = std::filesystem;

// registered decides whether counts() treats the sender's mails as junk and whether prepareStore
// registers the address.
struct Sender {
  std::string_view fromLines;  // the From header as the mail carries it, CR LF between lines
  std::string_view address;    // empty: the header carries no address
  bool registered;
};

// These From lines are UTF-8 here and reach the files as CP932 with the rest of the mail;
// prepareStore skips the last two entries for their empty address.
const std::array kSenders = {
    Sender{"From: 山田 太郎 <taro.yamada@example.co.jp>", "taro.yamada@example.co.jp", true},
    Sender{"From: \"佐藤 花子\" <hanako.sato@example.jp>", "hanako.sato@example.jp", true},
    Sender{"From: ichiro@example.ne.jp (鈴木 一郎)", "ichiro@example.ne.jp", true},
    Sender{"From: 総務部 <soumu@example.co.jp>", "soumu@example.co.jp", true},
    // A folded header: the address stands on the continuation line.
    Sender{"From: =?ISO-2022-JP?B?GyRCJU4lLyU/JWolOURMPy4bKEI=?=\r\n <news@noctaris.example.jp>",
           "news@noctaris.example.jp", true},
    Sender{"From: 田中 美咲 <misaki.tanaka@example.jp>", "misaki.tanaka@example.jp", true},
    Sender{"From: \"激安ショップ\" <sale@cheap-deals.example>", "sale@cheap-deals.example", false},
    Sender{"From: winner@lottery.example", "winner@lottery.example", false},
    // A display name written as an encoded word (特選セール情報).
    Sender{"From: =?UTF-8?B?54m56YG444K744O844Or5oOF5aCx?= <promo@adnet.example>",
           "promo@adnet.example", false},
    Sender{"From: \"お客様サポート\" <support@secure-login.example>",
           "support@secure-login.example", false},
    Sender{"From: 未登録の差出人", "", false}, Sender{"", "", false},  // no From line at all
};

struct Mail {
  std::size_t sender;  // index into kSenders
  std::string_view title;
  std::string_view received;  // 13 digits, as the mail client writes them
};

// Each sender index must stay below the size of kSenders. Seven mails come from senders 6 to 11,
// which are unregistered, so counts() gives 20 mails and 7 junk.
const std::array kMails = {
    Mail{0, "来週の打ち合わせについて", "2026121309001"},
    Mail{6, "【本日限り】全品半額セール！", "2026121309152"},
    Mail{1, "Re: 見積もりの件", "2026121309303"},
    Mail{4, "ノクタリス通信 第１２号", "2026121309454"},
    Mail{7, "おめでとうございます！当選のお知らせ", "2026121310005"},
    Mail{2, "資料を送ります", "2026121310156"},
    Mail{3, "年末調整の書類提出のお願い", "2026121310307"},
    Mail{8, "特選セール情報のご案内", "2026121310458"},
    Mail{5, "週報（第５０週）", "2026121311009"},
    Mail{0, "Re: 来週の打ち合わせについて", "2026121311151"},
    Mail{9, "【重要】アカウントの確認をお願いします", "2026121311302"},
    Mail{1, "会議室の予約", "2026121311453"},
    Mail{10, "ご挨拶", "2026121312004"},
    Mail{3, "忘年会のお知らせ", "2026121312155"},
    Mail{11, "（件名なし）", "2026121312306"},
    Mail{2, "Fw: 出張の日程", "2026121312457"},
    Mail{5, "①②③ 機種依存文字のテスト", "2026121313008"},
    Mail{6, "再送：期間限定クーポン", "2026121313159"},
    Mail{4, "ノクタリス通信 号外", "2026121313301"},
    Mail{0, "議事録の確認", "2026121313452"},
};

std::string cp932(std::string_view utf8) {
  return Cp932Text::fromUtf8(utf8).bytes();
}

// Index 0 gives "D0000001" and index 9 gives "D0000010"; the zero padding holds for up to seven
// digits.
std::string nameOf(std::size_t index) {
  std::string digits = std::to_string(index + 1);
  return "D" + std::string(7 - digits.size(), '0') + digits;
}

// Message-ID numbers the mails from 1, the Subject carries the title as raw bytes rather than an
// encoded word, and the headers are converted to CP932 along with the body.
std::string mailText(const Mail& mail, std::size_t index) {
  const Sender& sender = kSenders[mail.sender];
  std::string text = "Return-Path: <bounce@relay.example.net>\r\n";
  text += "Message-ID: <demo" + std::to_string(index + 1) + "@example.jp>\r\n";
  text += "Date: Sun, 13 Dec 2026 09:00:00 +0900\r\n";
  if (!sender.fromLines.empty()) text += std::string(sender.fromLines) + "\r\n";
  text += "To: you@example.jp\r\n";
  text += "Subject: " + std::string(mail.title) + "\r\n";
  text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"Shift_JIS\"\r\n\r\n";
  text += "いつもお世話になっております。\r\nこれはノクタリスを試すためのメールです。\r\n";
  return cp932(text);
}

}  // namespace

DemoCounts counts() {
  DemoCounts c;
  for (const Mail& mail : kMails) {
    ++c.mails;
    if (!kSenders[mail.sender].registered) ++c.junk;
  }
  return c;
}

// The mail files are written before ENTRY.LST, the file needed() checks, so the list appears only
// after every file it names.
void writeMailbox(const fs::path& folder) {
  const fs::path inbox = folder / "Inbox.box";
  fs::create_directories(inbox);
  std::string entries;
  for (std::size_t i = 0; i < kMails.size(); ++i) {
    const std::string name = nameOf(i);
    // Gives one CP932 line per mail, for example D0000001|1|2026121309001|D0000001.ALM: followed
    // by the title, ended by CR LF.
    entries += cp932(name + "|1|" + std::string(kMails[i].received) + "|" + name +
                     ".ALM:" + std::string(kMails[i].title)) +
               "\r\n";
    writeFileAtomically(inbox / (name + ".ALM"), mailText(kMails[i], i));
  }
  writeFileAtomically(inbox / "ENTRY.LST", entries);
  writeFileAtomically(inbox / "ENTRY.INI",
                      "[Inbox]\r\nTotal=" + std::to_string(kMails.size()) + "\r\n");
  // Trash.box is written as an empty file, unlike the Inbox.box folder.
  writeFileAtomically(folder / "Trash.box", "");
}

void prepareStore(Store& db, const fs::path& folder) {
  Store::Transaction transaction(db);
  for (const Sender& sender : kSenders) {
    if (sender.address.empty()) continue;
    // Every address is deleted first and only the registered ones are inserted again, so an
    // unregistered demo sender ends up absent even if an earlier run had added it.
    db.execute(schema::Addresses::kDelete, {sender.address});
    if (sender.registered) db.execute(schema::Addresses::kInsert, {sender.address, " "});
  }
  // The folder is stored absolute, normalized and with a separator, which is the same form
  // needed() builds for its comparison.
  saveSetting(db, schema::kFolderKey,
              withSeparator(fs::absolute(folder).lexically_normal().string()));
  transaction.commit();
}

bool needed(Store& db, const fs::path& folder) {
  const std::optional<std::string> stored = readSetting(db, schema::kFolderKey);
  if (!stored || stored->empty()) return true;
  const std::string demo = withSeparator(fs::absolute(folder).lexically_normal().string());
  std::error_code ec;
  // A setting that names another folder gives false and stays as it is. With the error_code, a
  // failing check makes exists return false instead of throwing, and that counts as the list being
  // missing.
  return stored == demo && !fs::exists(folder / "Inbox.box" / "ENTRY.LST", ec);
}

}  // namespace noctaris::demo
