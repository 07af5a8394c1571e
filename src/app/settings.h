#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

// The settings that the store keeps, each one object: its key, the type of its value, the value
// that a missing row (or a stored text that does not read) stands for, how a stored text reads
// and how a value is stored. The keys and the stored texts are those of every earlier version,
// byte for byte. A new setting is one more object here, its key in store/schema.h.
namespace noctaris {

// The value of a setting; none when its row is missing or holds Null.
std::optional<std::string> readSetting(Store& db, std::string_view key);
// Stores a setting, adding its row when it is missing.
void saveSetting(Store& db, std::string_view key, std::string_view value);

template <typename T>
struct SettingValue {
  std::string_view key;
  T fallback;  // what a missing row, Null or a text that parse refuses stands for
  std::optional<T> (*parse)(std::string_view stored);
  std::string (*text)(const T& value);

  T read(Store& db) const {
    const std::optional<std::string> stored = readSetting(db, key);
    std::optional<T> value = stored ? parse(*stored) : std::nullopt;
    return value ? *value : fallback;
  }
  void save(Store& db, const T& value) const { saveSetting(db, key, text(value)); }
};

// The automatic check's interval in minutes, 0 when it is off. Off is stored as msg::kNoTimer (a
// new store's value), a number of minutes as its digits.
struct TimerSetting : SettingValue<std::int32_t> {
  // The minutes a user may choose, besides off: the settings window's list and the command line.
  static constexpr std::int32_t kFirstMinutes = 1;
  static constexpr std::int32_t kLastMinutes = 30;

  // A value that a user gives: msg::kNoTimer, "none" or "0" for off (the last two for a terminal
  // without Japanese input), or kFirstMinutes to kLastMinutes; none for any other.
  static std::optional<std::int32_t> choose(std::string_view given);
  // The settings window's choice for the stored value: its position in the list msg::kNoTimer,
  // kFirstMinutes … kLastMinutes, which equals the minutes. Off, a missing row and a value that
  // reads as no number choose position 0; a number outside the list chooses none.
  std::optional<int> choiceOf(Store& db) const;
  // Seconds between automatic checks as read, 0 when off. A stored number above kLastMinutes (set
  // by hand) is kept as it stands, as long as its seconds fit 32 bits.
  std::int32_t seconds(Store& db) const;
};

namespace settings {

// The mailbox folder, with the separator at its end. A missing row has always read as the text
// msg::kMissingSetting: the main window shows it, and it is no absolute path, so that the check
// and the harvest refuse it as a folder not set.
extern const SettingValue<std::string> kMailboxFolder;
extern const TimerSetting kTimer;
// The main window's left and top edges, in twips: a whole 32-bit number above 0, else 0.
extern const SettingValue<std::int32_t> kLeft;
extern const SettingValue<std::int32_t> kTop;
// The junk list's first column's width, in twips: a whole 16-bit number of 1 or more, else the
// designed width.
extern const SettingValue<std::int16_t> kColumnWidth;
// Whether the address harvest also registers the recipients of the user's own mail, and whether
// the automatic check registers the recipients of the mail sent since the last one: "1" when on.
extern const SettingValue<bool> kHarvestRecipients;
// The user's own addresses as stored: one a line (harvest/own_addresses reads and writes them).
extern const SettingValue<std::string> kOwnAddresses;
extern const SettingValue<bool> kRecipientsAfterSend;
// Whether the check follows the mail provider's verdict on forged senders: only schema::kOff turns
// it off, so that a store without the row (a new one, an upgraded one) follows it.
extern const SettingValue<bool> kProviderVerdict;
// Whether the windows' preview pane is open ("1"), and its height in twips: a whole 32-bit number
// above 0, else none (the windows' own).
extern const SettingValue<bool> kPreviewOpen;
extern const SettingValue<std::int32_t> kPreviewHeight;

}  // namespace settings

}  // namespace noctaris
