/*
 * Defines each stored setting as a SettingValue: a key, a fallback, a parser that turns stored
 * text into a value or refuses it, and a writer that turns a value back into text. readSetting and
 * saveSetting are the settings table's one path in and out. The parsers refuse numbers out of
 * range, so read falls back to the default. TimerSetting adds the minutes a user may choose and
 * the conversion to seconds.
 */
#include "app/settings.h"

#include "common/messages.h"
#include "common/text.h"
#include "store/schema.h"

namespace noctaris {

namespace {

using schema::kKeyColumn;
using schema::kSettingsTable;
using schema::kValueColumn;

constexpr std::int32_t kSecondsPerMinute = 60;

// A whole number of the width of T that the stored text reads as (rounding a half to even), when
// it fits.
template <typename T>
std::optional<T> wholeNumber(std::string_view stored) {
  // A text that reads as no number is refused before any width is tried.
  const std::optional<double> number = parseNumber(stored);
  if (!number) return std::nullopt;
  // The width is chosen at compile time. A stored "70000" does not fit 16 bits, so kColumnWidth
  // falls back to its designed width.
  if constexpr (sizeof(T) == sizeof(std::int16_t)) {
    return toInt16(*number);
  } else {
    return toInt32(*number);
  }
}

template <typename T>
std::string digitsOf(const T& value) {
  return std::to_string(value);
}

std::optional<std::string> asStored(std::string_view stored) {
  return std::string(stored);
}

std::string asGiven(const std::string& value) {
  return value;
}

std::optional<std::int32_t> edge(std::string_view stored) {
  const std::optional<std::int32_t> value = wholeNumber<std::int32_t>(stored);
  return value && *value > 0 ? value : std::nullopt;
}

std::optional<std::int16_t> columnWidth(std::string_view stored) {
  const std::optional<std::int16_t> value = wholeNumber<std::int16_t>(stored);
  return value && *value >= 1 ? value : std::nullopt;
}

// Minutes above 0 whose seconds fit 32 bits; anything else is off.
std::optional<std::int32_t> timerMinutes(std::string_view stored) {
  const std::optional<std::int32_t> minutes = wholeNumber<std::int32_t>(stored);
  // INT32_MAX / 60 is 35791394. That many minutes is 2147483640 seconds, and any larger count
  // reads as off instead of overflowing in seconds().
  if (!minutes || *minutes <= 0 || *minutes > INT32_MAX / kSecondsPerMinute) return std::nullopt;
  return minutes;
}

std::string timerText(const std::int32_t& minutes) {
  return minutes == 0 ? std::string(msg::kNoTimer) : std::to_string(minutes);
}

std::optional<bool> isOn(std::string_view stored) {
  // Only the exact text "1" is on, so "true" or " 1" read as off. The fallback applies only to a
  // missing row or Null.
  return stored == "1";
}

std::string onOff(const bool& on) {
  return on ? "1" : "0";
}

std::optional<bool> isNotOff(std::string_view stored) {
  // Any text but schema::kOff is on, the empty text included.
  return stored != schema::kOff;
}

std::string onOrOff(const bool& on) {
  return std::string(on ? schema::kOn : schema::kOff);
}

}  // namespace

std::optional<std::string> readSetting(Store& db, std::string_view key) {
  ResultSet rows = db.query(schema::kSelectSetting, {key});
  // No row and a Null value both give none, which SettingValue::read turns into the fallback.
  if (rows.eof() || rows.isNull(0)) return std::nullopt;
  return rows.text(0);
}

void saveSetting(Store& db, std::string_view key, std::string_view value) {
  // Built once. When the key's row exists, the conflict on the key column updates its value to the
  // one just given ("excluded" is the proposed row).
  static constexpr auto kSave = "INSERT INTO " + kSettingsTable + " (" + kKeyColumn + "," +
                                kValueColumn + ") VALUES (?,?) ON CONFLICT (" + kKeyColumn +
                                ") DO UPDATE SET " + kValueColumn + " = excluded." + kValueColumn +
                                " ;";
  db.execute(kSave, {key, value});
}

std::optional<std::int32_t> TimerSetting::choose(std::string_view given) {
  // The given text must match exactly: "05" or " 5" matches no minutes' digits and is refused.
  if (given == msg::kNoTimer || given == "none" || given == "0") return 0;
  for (std::int32_t minutes = kFirstMinutes; minutes <= kLastMinutes; ++minutes) {
    if (given == std::to_string(minutes)) return minutes;
  }
  return std::nullopt;
}

std::optional<int> TimerSetting::choiceOf(Store& db) const {
  const std::optional<std::string> stored = readSetting(db, key);
  // A missing row and a text that reads as no number both choose position 0, off.
  if (!stored || !parseNumber(*stored)) return 0;
  const std::optional<std::int16_t> minutes = wholeNumber<std::int16_t>(*stored);
  // A stored "45", above kLastMinutes, or "-1" gives none.
  if (!minutes || *minutes < 0 || *minutes > kLastMinutes) return std::nullopt;
  return *minutes;
}

std::int32_t TimerSetting::seconds(Store& db) const {
  // read yields 0 for off or a refused text, so seconds is 0. A stored "5" gives 300.
  return read(db) * kSecondsPerMinute;
}

namespace settings {

const SettingValue<std::string> kMailboxFolder{
    schema::kFolderKey, std::string(msg::kMissingSetting), asStored, asGiven};
// Fallback 0 means the timer is off for a missing row or a refused text.
const TimerSetting kTimer{{schema::kTimerKey, 0, timerMinutes, timerText}};
const SettingValue<std::int32_t> kLeft{schema::kLeftKey, 0, edge, digitsOf<std::int32_t>};
const SettingValue<std::int32_t> kTop{schema::kTopKey, 0, edge, digitsOf<std::int32_t>};
const SettingValue<std::int16_t> kColumnWidth{schema::kColumnWidthKey, schema::kDefaultColumnWidth,
                                              columnWidth, digitsOf<std::int16_t>};
const SettingValue<bool> kHarvestRecipients{schema::kHarvestRecipientsKey, false, isOn, onOff};
const SettingValue<std::string> kOwnAddresses{schema::kOwnAddressesKey, std::string(), asStored,
                                              asGiven};
const SettingValue<bool> kRecipientsAfterSend{schema::kRecipientsAfterSendKey, false, isOn, onOff};
// Fallback true, so a missing row follows the provider's verdict.
const SettingValue<bool> kProviderVerdict{schema::kProviderVerdictKey, true, isNotOff, onOrOff};
const SettingValue<bool> kPreviewOpen{schema::kPreviewOpenKey, false, isOn, onOff};
const SettingValue<std::int32_t> kPreviewHeight{schema::kPreviewHeightKey, 0, edge,
                                                digitsOf<std::int32_t>};

}  // namespace settings

}  // namespace noctaris
