#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/messages.h"

// The names that the store file holds (tables, columns, setting keys) and the settings' defaults,
// each written once. Stores of every earlier version carry exactly these names. Statements are
// joined from them at compile time, so that each keeps one fixed text (the store keeps its
// prepared statements by text).
namespace noctaris::schema {

// A text joined at compile time: a name, or a statement made of names and SQL.
template <std::size_t N>
struct SqlText {
  char chars[N]{};  // with the closing NUL

  constexpr SqlText() = default;
  constexpr SqlText(const char (&text)[N]) { std::copy_n(text, N, chars); }
  constexpr operator std::string_view() const { return {chars, N - 1}; }
};

template <std::size_t A, std::size_t B>
constexpr SqlText<A + B - 1> operator+(const SqlText<A>& head, const SqlText<B>& tail) {
  SqlText<A + B - 1> text;
  std::copy_n(head.chars, A - 1, text.chars);
  std::copy_n(tail.chars, B, text.chars + A - 1);
  return text;
}
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B - 1> operator+(const SqlText<A>& head, const char (&tail)[B]) {
  return head + SqlText<B>(tail);
}
template <std::size_t A, std::size_t B>
constexpr SqlText<A + B - 1> operator+(const char (&head)[A], const SqlText<B>& tail) {
  return SqlText<A>(head) + tail;
}

// Settings: one row per key.
inline constexpr SqlText kSettingsTable{"パラム"};
inline constexpr SqlText kKeyColumn{"項目"};
inline constexpr SqlText kValueColumn{"値"};

// Registered addresses (kAddressTable), patterns (kPatternTable) and the harvest's work list
// (kWorkListTable). The addresses and the work list keep the address in kAddressColumn. All three
// have the older program's column 予備１ (kDetailColumn, kept under its name), which holds a
// different thing in each: it is read by the name of what it holds there.
inline constexpr SqlText kAddressTable{"メール"};
inline constexpr SqlText kAddressColumn{"メール"};
inline constexpr SqlText kPatternTable{"パターン"};
inline constexpr SqlText kPatternColumn{"パターン"};
inline constexpr SqlText kWorkListTable{"リストアップ"};
inline constexpr SqlText kDetailColumn{"予備１"};
inline constexpr const auto& kAddressNameColumn = kDetailColumn;  // an address's shown name
inline constexpr const auto& kPatternNameColumn = kDetailColumn;  // a pattern's shown name
inline constexpr const auto& kWorkMarkColumn = kDetailColumn;     // what a work-list row is

// The mails that the user returned to the inbox although their mail provider judged the sender
// forged, by the name of their mail file and their content (the Message-ID and a hash of the
// head): the check no longer moves that mail on that verdict.
inline constexpr SqlText kReturnedMailTable{"戻したメール"};
inline constexpr SqlText kMailFileColumn{"ファイル"};
inline constexpr SqlText kMessageIdColumn{"メッセージID"};
inline constexpr SqlText kHeadHashColumn{"ヘッダーハッシュ"};

// Setting keys.
inline constexpr std::string_view kFolderKey = "フォルダ";  // the mailbox folder
inline constexpr std::string_view kTimerKey = "timer";      // minutes between checks, or "なし"
inline constexpr std::string_view kLeftKey = "位置x";       // main window's left edge, twips
inline constexpr std::string_view kTopKey = "位置y";        // main window's top edge, twips
inline constexpr std::string_view kColumnWidthKey = "セル長";  // junk list's first column, twips
// The user's own addresses, one a line; the harvest registers the recipients of their mail.
inline constexpr std::string_view kOwnAddressesKey = "自分のアドレス";
// "1" when the address harvest also registers the recipients of the user's own mail.
inline constexpr std::string_view kHarvestRecipientsKey = "宛先抽出";
// "1" when the automatic check registers the recipients of mail the user sent since the last one.
inline constexpr std::string_view kRecipientsAfterSendKey = "送信後宛先登録";
// Whether the check follows the mail provider's verdict on forged senders: kOff, or kOn (also
// where the row is missing, as in a new store and an upgraded one).
inline constexpr std::string_view kProviderVerdictKey = "送信ドメイン認証";
// The preview pane of the main window and the trash window: "1" while open; its height in twips.
inline constexpr std::string_view kPreviewOpenKey = "プレビュー";
inline constexpr std::string_view kPreviewHeightKey = "プレビュー高さ";
inline constexpr std::string_view kOn = "on";
inline constexpr std::string_view kOff = "off";

// The first column's width where none is stored; start-up adds its row with this value.
inline constexpr std::int16_t kDefaultColumnWidth = 2370;

struct Setting {
  std::string_view key;
  std::string_view value;
};

// The settings rows a new store starts with, in this order.
inline constexpr std::array<Setting, 4> kInitialSettings = {{
    {kLeftKey, "0"},
    {kTopKey, "0"},
    {kFolderKey, ""},
    {kTimerKey, msg::kNoTimer},
}};

// Statements that more than one part of the system runs.
inline constexpr auto kSelectSetting =
    "SELECT " + kValueColumn + " FROM " + kSettingsTable + " WHERE " + kKeyColumn + " = ? ;";
// Adds a setting's row (key, value) unless the store holds one.
inline constexpr auto kAddSetting = "INSERT OR IGNORE INTO " + kSettingsTable + " (" + kKeyColumn +
                                    "," + kValueColumn + ") VALUES (?,?) ;";
inline constexpr auto kDeleteWorkList = "DELETE FROM " + kWorkListTable + " ;";

// The statements on the returned mails.
struct ReturnedMails {
  static constexpr auto kSelectAll = "SELECT " + kMailFileColumn + "," + kMessageIdColumn + "," +
                                     kHeadHashColumn + " FROM " + kReturnedMailTable + " ;";
  static constexpr auto kInsert = "INSERT OR REPLACE INTO " + kReturnedMailTable + " (" +
                                  kMailFileColumn + "," + kMessageIdColumn + "," + kHeadHashColumn +
                                  ") VALUES (?,?,?) ;";
  static constexpr auto kDelete =
      "DELETE FROM " + kReturnedMailTable + " WHERE " + kMailFileColumn + " = ? ;";
};

// The statements on a table of entries, each kept with its shown name (in nameColumn): the
// registered addresses or the patterns.
template <const auto& table, const auto& column, const auto& nameColumn>
struct Entries {
  static constexpr auto kSelectAll = "SELECT " + column + " FROM " + table + " ;";
  static constexpr auto kSelect =
      "SELECT " + column + "," + nameColumn + " FROM " + table + " WHERE " + column + " = ? ;";
  static constexpr auto kSelectName =
      "SELECT " + nameColumn + " FROM " + table + " WHERE " + column + " = ? ;";
  static constexpr auto kInsert =
      "INSERT INTO " + table + " (" + column + "," + nameColumn + ") VALUES (?,?) ;";
  static constexpr auto kUpdateName =
      "UPDATE " + table + " SET " + nameColumn + " = ? WHERE " + column + " = ? ;";
  // Entries that contain the bound text, in the table's order.
  static constexpr auto kSearch = "SELECT " + column + " FROM " + table + " WHERE " + column +
                                  " LIKE '*' || ? || '*' ORDER BY rowid ;";
  // Every entry with its name, in the table's order.
  static constexpr auto kList =
      "SELECT " + nameColumn + "," + column + " FROM " + table + " ORDER BY rowid ;";
  static constexpr auto kDelete = "DELETE FROM " + table + " WHERE " + column + " = ? ;";
  static constexpr auto kDeleteAll = "DELETE FROM " + table + " ;";
};
using Addresses = Entries<kAddressTable, kAddressColumn, kAddressNameColumn>;
using Patterns = Entries<kPatternTable, kPatternColumn, kPatternNameColumn>;

}  // namespace noctaris::schema
