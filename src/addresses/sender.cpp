#include "addresses/sender.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "addresses/domain.h"
#include "addresses/from_field.h"
#include "common/text.h"
#include "store/schema.h"

namespace noctaris {

namespace {

// Characters that end the run around the at sign; the end of the text ends it as well.
bool isAddressDelimiter(char32_t c) {
  return c == U'"' || c == U'>' || c == U'<' || c == U')' || c == U'(' || c == U' ';
}

struct DelimiterPair {
  char32_t opening;
  char32_t closing;
};

// Quotes come first, so that no later part (and no display name) keeps a double quote.
constexpr std::array<DelimiterPair, 4> kPairs{
    {{U'"', U'"'}, {U'<', U'>'}, {U'[', U']'}, {U'(', U')'}}};

// A registration address is cut after the first colon ("mailto:x@y") to at most this many
// characters.
constexpr std::size_t kAddressAfterColonMax = 100;

// The parts of a From text: the quoted and bracketed segments, pair by pair, each pair's segments
// from left to right, then the trimmed remainder. A segment that is never closed takes the rest of
// the text. Empty segments are left out (they name nothing). There is no limit on the number of
// parts.
std::vector<std::u32string> splitParts(std::u32string_view fromText) {
  std::u32string work(fromText);
  std::vector<std::u32string> parts;
  for (const DelimiterPair& pair : kPairs) {
    // One pass per pair: what lies outside its segments is what the next pair looks at. Both
    // delimiters go with a segment, and the scan goes on after its closing one.
    std::u32string rest;
    rest.reserve(work.size());
    std::size_t i = 0;
    while (i < work.size()) {
      std::size_t open = work.find(pair.opening, i);
      rest.append(work, i, open == std::u32string::npos ? std::u32string::npos : open - i);
      if (open == std::u32string::npos) break;
      std::size_t close = std::min(work.find(pair.closing, open + 1), work.size());
      if (close > open + 1) parts.push_back(work.substr(open + 1, close - open - 1));
      i = close + 1;
    }
    work = std::move(rest);
  }
  std::u32string_view remainder = trimBlanks(work);
  if (!remainder.empty()) parts.emplace_back(remainder);
  return parts;
}

struct Sender {
  std::u32string address;
  std::u32string name;
};

// The last part with an at sign is the address, the last other non-empty part the name.
Sender classify(const std::vector<std::u32string>& parts) {
  Sender sender;
  for (const std::u32string& part : parts) {
    if (part.find(U'@') == std::u32string::npos) {
      sender.name = part;
      continue;
    }
    std::size_t colon = part.find(U':');
    sender.address =
        colon == std::u32string::npos ? part : part.substr(colon + 1, kAddressAfterColonMax);
    // What the cut leaves without an at sign ("a@b:c", or the colon last) is no address.
    if (sender.address.find(U'@') == std::u32string::npos) sender.address.clear();
  }
  return sender;
}

}  // namespace

std::u32string lookupAddressOf(std::u32string_view fromText) {
  std::size_t at = fromText.rfind(U'@');
  if (at == std::u32string_view::npos) return {};
  // Indexes from 0 here: the run is [begin, end), bounded by delimiters or the text's ends.
  std::size_t end = at;
  while (end < fromText.size() && !isAddressDelimiter(fromText[end])) ++end;
  std::size_t begin = at;
  while (begin > 0 && !isAddressDelimiter(fromText[begin - 1])) --begin;
  return std::u32string(trimBlanks(fromText.substr(begin, end - begin)));
}

std::string lookupAddressOfUtf8(const Cp932Text& fromText) {
  const std::size_t at = fromText.lastOf('@');
  if (at == Cp932Text::npos) return {};
  // The delimiters are ASCII characters below 0x40, which CP932 never uses inside a double-byte
  // character: the run around the at sign is found on the bytes. It holds no blank, so there is
  // nothing to trim.
  const std::string& bytes = fromText.bytes();
  auto delimiter = [&](std::size_t i) {
    return isAddressDelimiter(static_cast<unsigned char>(bytes[i]));
  };
  std::size_t end = at;
  while (end < bytes.size() && !delimiter(end)) ++end;
  std::size_t begin = at;
  while (begin > 0 && !delimiter(begin - 1)) --begin;
  return fromText.slice(begin, end).utf8();
}

namespace {

// The statements that look an address up under one of its spellings: the row that the store
// holds, with its name. One index probe each; the spellings are tried in turn, the normal one
// (the usual one) first.
using schema::kAddressColumn;
using schema::kAddressNameColumn;
using schema::kAddressTable;
constexpr auto kRegistered = kAddressTable + "." + kAddressColumn;
constexpr auto kListed = schema::kWorkListTable + "." + kAddressColumn;
// Registered and not in the work list.
constexpr auto kSelectCounted = "SELECT " + kRegistered + " FROM " + kAddressTable + " LEFT JOIN " +
                                schema::kWorkListTable + " ON " + kRegistered + " = " + kListed +
                                " WHERE " + kListed + " Is Null AND " + kRegistered +
                                " = ? LIMIT 1 ;";
constexpr auto kSelectStored = "SELECT " + kAddressColumn + "," + kAddressNameColumn + " FROM " +
                               kAddressTable + " WHERE " + kAddressColumn + " = ? LIMIT 1 ;";

// Runs the statement on each spelling of the address in turn until it finds a row.
bool findSpelling(Store& store, std::string_view sql, std::string_view address,
                  const std::function<void(const RowView&)>& found) {
  return anySpellingOf(address, [&](std::string_view spelling) {
    bool any = false;
    store.each(sql, {spelling}, [&](const RowView& row) {
      any = true;
      found(row);
    });
    return any;
  });
}

// The entry as registered under this spelling, when the store holds one that counts.
std::optional<std::string> registeredAs(Store& store, std::string_view spelling) {
  std::optional<std::string> entry;
  store.each(kSelectCounted, {spelling},
             [&](const RowView& row) { entry = std::string(row.text(0)); });
  return entry;
}

// The entry as registered under any spelling of the address, when the store holds one that counts.
std::optional<std::string> registeredSpelling(Store& store, std::string_view address) {
  std::optional<std::string> entry;
  anySpellingOf(address, [&](std::string_view spelling) {
    return (entry = registeredAs(store, spelling)).has_value();
  });
  return entry;
}

}  // namespace

std::optional<std::string> storedSpelling(Store& store, std::string_view address) {
  std::optional<std::string> stored;
  findSpelling(store, kSelectStored, address,
               [&](const RowView& row) { stored = std::string(row.text(0)); });
  return stored;
}

bool isUnregistered(Store& store, std::string_view address) {
  return !registeredSpelling(store, address);
}

std::pair<std::u32string, std::u32string> senderOf(std::u32string_view fromText) {
  Sender sender = classify(splitParts(fromText));
  return {std::move(sender.address), std::move(sender.name)};
}

namespace {

// The older rule's text anchored on the at sign at `at` of the field: the run around it that
// holds none of the older rule's delimiters. Empty unless it has text on both sides of the at
// sign (a bare "@example.jp" would be anyone's at that domain), or when it is the address itself.
std::string olderRuleText(std::string_view field, std::size_t at, std::string_view address) {
  // The delimiters are ASCII characters below 0x40, which CP932 never uses inside a double-byte
  // character.
  auto delimiter = [&](std::size_t i) {
    return isAddressDelimiter(static_cast<unsigned char>(field[i]));
  };
  std::size_t end = at + 1;
  while (end < field.size() && !delimiter(end)) ++end;
  std::size_t begin = at;
  while (begin > 0 && !delimiter(begin - 1)) --begin;
  if (begin == at || end == at + 1) return {};
  const std::string_view run = field.substr(begin, end - begin);
  if (run == address) return {};  // the address itself, looked up already
  return Cp932Text::utf8Of(run);
}

SenderReading::Mailbox mailboxOf(std::string_view field, FieldMailbox& read) {
  SenderReading::Mailbox mailbox;
  mailbox.olderRule = olderRuleText(field, read.at, read.address);
  // As the user would type it: its bytes when they are UTF-8 with more than ASCII, else its
  // CP932 text; both are looked up when they differ.
  if (Cp932Text::isPlainAscii(read.address)) {
    mailbox.address = std::move(read.address);
    return mailbox;
  }
  std::string cp932 = Cp932Text::utf8Of(read.address);
  if (cp932 != read.address && isUtf8(read.address)) {
    mailbox.address = std::move(read.address);
    mailbox.asCp932 = std::move(cp932);
  } else {
    mailbox.address = std::move(cp932);
  }
  return mailbox;
}

// The readings of a mailbox's address that are looked up, in turn; an empty one is none.
std::array<std::string_view, 2> readingsOf(const SenderReading::Mailbox& mailbox) {
  if (mailbox.asCp932.empty()) return {mailbox.address, {}};
  return {mailbox.asCp932, mailbox.address};
}

}  // namespace

SenderReading readSender(const FromLines& from) {
  SenderReading reading;
  const Cp932Text* value = from.fieldValue();
  if (from.field.isUnreadable()) reading.state = SenderReading::State::kNoMailbox;
  if (!value) return reading;
  reading.state = SenderReading::State::kNoMailbox;
  const std::string_view field = value->bytes();
  std::optional<std::vector<FieldMailbox>> read = readAddressList(field);
  if (!read || read->empty()) return reading;
  for (const FieldMailbox& mailbox : *read) {
    if (mailbox.address.empty()) return reading;
  }
  reading.state = SenderReading::State::kMailboxes;
  reading.mailboxes.reserve(read->size());
  for (FieldMailbox& mailbox : *read) reading.mailboxes.push_back(mailboxOf(field, mailbox));
  return reading;
}

std::optional<ForgedSender> forgedSenderOf(const FromLines& from, const SenderReading& reading) {
  if (!from.authenticationResults || !mayJudgeForged(*from.authenticationResults)) {
    return std::nullopt;
  }
  std::vector<std::string> domains;
  for (const SenderReading::Mailbox& mailbox : reading.mailboxes) {
    for (const std::string_view address : readingsOf(mailbox)) {
      const std::size_t at = address.rfind('@');  // none in an empty reading
      if (at == std::string_view::npos) continue;
      std::string domain = normalDomain(address.substr(at + 1));
      if (std::find(domains.begin(), domains.end(), domain) == domains.end()) {
        domains.push_back(std::move(domain));
      }
    }
  }
  return forgedSenderIn(*from.authenticationResults, domains);
}

std::optional<ForgedSender> forgedSenderOf(const FromLines& from) {
  return forgedSenderOf(from, readSender(from));
}

SenderJudge::SenderJudge(Store& store, const PatternList& patterns)
    : store_(store), patterns_(patterns) {}

// Answers of the store kept at most, by address.
constexpr std::size_t kKeptAnswers = 1 << 16;

namespace {

// Appends a part of a key, so that no two different lists of parts give the same key.
void appendKeyPart(std::string& key, std::string_view part) {
  const std::size_t size = part.size();
  key.append(reinterpret_cast<const char*>(&size), sizeof size).append(part);
}

}  // namespace

const std::optional<SenderDecision::Entry>& SenderJudge::entryOf(
    const SenderReading::Mailbox& mailbox) {
  key_.clear();
  for (std::string_view part : {mailbox.address, mailbox.asCp932, mailbox.olderRule}) {
    appendKeyPart(key_, part);
  }
  if (auto known = known_.find(key_); known != known_.end()) return known->second;
  if (known_.size() >= kKeptAnswers) known_.clear();
  return known_.emplace(key_, lookUp(mailbox)).first->second;
}

// Looks each spelling of each reading up, then the older rule's text, then matches the readings
// against the patterns.
std::optional<SenderDecision::Entry> SenderJudge::lookUp(const SenderReading::Mailbox& mailbox) {
  const std::array<std::string_view, 2> readings = readingsOf(mailbox);
  for (const std::string_view reading : readings) {
    if (reading.empty()) continue;
    if (std::optional<std::string> entry = registeredSpelling(store_, reading)) {
      return SenderDecision::Entry{std::move(*entry), false};
    }
  }
  if (!mailbox.olderRule.empty()) {
    if (std::optional<std::string> entry = registeredAs(store_, mailbox.olderRule)) {
      return SenderDecision::Entry{std::move(*entry), false};
    }
  }
  for (const std::string_view reading : readings) {
    if (reading.empty()) continue;
    if (const std::string* pattern = patterns_.matching(reading)) {
      return SenderDecision::Entry{*pattern, true};
    }
  }
  return std::nullopt;
}

SenderDecision::Outcome SenderJudge::outcomeOf(const SenderReading& reading) {
  switch (reading.state) {
    case SenderReading::State::kNoField:
      return SenderDecision::Outcome::kNoField;
    case SenderReading::State::kNoMailbox:
      return SenderDecision::Outcome::kNoMailbox;
    case SenderReading::State::kMailboxes:
      break;
  }
  if (reading.forged) return SenderDecision::Outcome::kForged;
  for (const SenderReading::Mailbox& mailbox : reading.mailboxes) {
    if (!entryOf(mailbox)) return SenderDecision::Outcome::kUnregistered;
  }
  return SenderDecision::Outcome::kKept;
}

SenderDecision SenderJudge::decide(const SenderReading& reading) {
  SenderDecision decision;
  decision.outcome = outcomeOf(reading);
  for (const SenderReading::Mailbox& mailbox : reading.mailboxes) {
    decision.addresses.push_back(mailbox.address);
  }
  switch (decision.outcome) {
    case SenderDecision::Outcome::kForged:
      decision.forged = reading.forged;
      break;
    case SenderDecision::Outcome::kKept:
      for (const SenderReading::Mailbox& mailbox : reading.mailboxes) {
        decision.entries.push_back(*entryOf(mailbox));
      }
      break;
    case SenderDecision::Outcome::kUnregistered:
      for (const SenderReading::Mailbox& mailbox : reading.mailboxes) {
        if (!entryOf(mailbox)) {
          decision.unregistered = mailbox.address;
          break;
        }
      }
      break;
    default:
      break;
  }
  return decision;
}

SenderRegistration registrationOf(const FromLines& from) {
  SenderRegistration registration;
  const SenderReading reading = readSender(from);
  std::vector<std::string> folded;
  for (const SenderReading::Mailbox& mailbox : reading.mailboxes) {
    if (!isRealAddress(mailbox.address)) continue;
    std::string key = foldAscii(normalAddress(mailbox.address));
    if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
    folded.push_back(std::move(key));
    registration.addresses.push_back(mailbox.address);
  }
  if (reading.mailboxes.size() == 1 && !registration.addresses.empty()) {
    registration.name = toUtf8(senderOf(from.fieldValue()->chars()).second);
  }
  return registration;
}

void registerSender(Store& store, const SenderRegistration& registration) {
  SenderRegistrar(store).add(registration);
}

SenderRegistrar::SenderRegistrar(Store& store) : store_(store) {}

SenderRegistrar::~SenderRegistrar() = default;

SenderRegistrar::Known SenderRegistrar::storedFor(const std::string& address) {
  Known known;
  findSpelling(store_, kSelectStored, address, [&](const RowView& row) {
    known.as = std::string(row.text(0));
    known.stored = row.isNull(1) || row.text(1) == " " ? Stored::kNoName : Stored::kName;
  });
  return known;
}

// Inserts a new address with the name (one blank when it has none); a registered address whose
// name is missing (Null or one blank) gets this one, even an empty one; a name once given, the
// empty one included, is never replaced.
void SenderRegistrar::registerAddress(const std::string& address, const std::string& name,
                                      Known& known) {
  if (known.stored == Stored::kNone) {
    const std::string_view given = name.empty() ? std::string_view(" ") : std::string_view(name);
    store_.execute(schema::Addresses::kInsert, {address, given});
    known = {given == " " ? Stored::kNoName : Stored::kName, address};
  } else if (known.stored == Stored::kNoName) {
    store_.execute(schema::Addresses::kUpdateName, {name, known.as});
    known.stored = name == " " ? Stored::kNoName : Stored::kName;
  }
}

void SenderRegistrar::add(const SenderRegistration& registration) {
  for (const std::string& address : registration.addresses) {
    // The store compares addresses ignoring the case of ASCII letters, and so does this.
    auto [known, fresh] = known_.try_emplace(foldAscii(normalAddress(address)));
    if (fresh) known->second = storedFor(address);
    registerAddress(address, registration.name, known->second);
  }
}

bool SenderRegistrar::addAddress(const std::string& address) {
  auto [known, fresh] = known_.try_emplace(foldAscii(normalAddress(address)));
  if (fresh) known->second = storedFor(address);
  const bool added = known->second.stored == Stored::kNone;
  registerAddress(address, " ", known->second);
  return added;
}

void registerSenderOf(Store& store, const FromLines& from) {
  registerSender(store, registrationOf(from));
}

}  // namespace noctaris
