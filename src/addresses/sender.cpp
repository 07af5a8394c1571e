#include "addresses/sender.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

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

bool isUnregistered(Store& store, std::string_view address) {
  using namespace schema;
  static constexpr auto kRegistered = kAddressTable + "." + kAddressColumn;
  static constexpr auto kListed = kWorkListTable + "." + kAddressColumn;
  static constexpr auto kCounted = "SELECT " + kRegistered + " FROM " + kAddressTable +
                                   " LEFT JOIN " + kWorkListTable + " ON " + kRegistered + " = " +
                                   kListed + " WHERE " + kListed + " Is Null AND " + kRegistered +
                                   " = ? ;";
  return !store.exists(kCounted, {address});
}

std::pair<std::u32string, std::u32string> senderOf(std::u32string_view fromText) {
  Sender sender = classify(splitParts(fromText));
  return {std::move(sender.address), std::move(sender.name)};
}

namespace {

// An address of the From field as the user would type it: its bytes when they are UTF-8 with
// more than ASCII, else its CP932 text. Both are set when they differ.
struct TypedForms {
  std::string cp932;
  std::string utf8;  // empty when the bytes are no such UTF-8
};

TypedForms typedFormsOf(const std::string& bytes) {
  TypedForms forms{Cp932Text::fromBytes(bytes).utf8(), {}};
  if (forms.cp932 != bytes && isUtf8(bytes)) forms.utf8 = bytes;
  return forms;
}

void addOnce(std::vector<std::string>& addresses, std::string address) {
  if (address.empty()) return;
  if (std::find(addresses.begin(), addresses.end(), address) != addresses.end()) return;
  addresses.push_back(std::move(address));
}

}  // namespace

std::vector<std::string> lookupAddressesOf(const FromLines& from) {
  std::vector<std::string> addresses;
  for (const std::string& bytes : addressesOfFromField(from.field().bytes())) {
    TypedForms forms = typedFormsOf(bytes);
    addOnce(addresses, std::move(forms.cp932));
    addOnce(addresses, std::move(forms.utf8));
  }
  addOnce(addresses, lookupAddressOfUtf8(from.fromText));
  return addresses;
}

SenderRegistration registrationOf(const FromLines& from) {
  SenderRegistration registration;
  bool checkedInField = false;
  std::string checked = lookupAddressOfUtf8(from.fromText);
  const std::vector<std::string> fieldAddresses = addressesOfFromField(from.field().bytes());
  for (const std::string& bytes : fieldAddresses) {
    TypedForms forms = typedFormsOf(bytes);
    checkedInField = checkedInField || checked == forms.cp932 || checked == forms.utf8;
    if (registration.address.empty()) {
      registration.address = std::move(forms.utf8.empty() ? forms.cp932 : forms.utf8);
    }
  }
  // The check also looks a sender up by the run around the last at sign of the From text, which
  // can be another address ("taro@example.jp (via list@example.org)"); it is registered as well,
  // so that the next check keeps this sender's mail whichever address finds it. One of the
  // field's later mailboxes is not: the check finds the first one registered.
  if (registration.address.empty()) {
    registration.address = std::move(checked);
  } else if (!checkedInField) {
    registration.checked = std::move(checked);
  }
  if (!registration.address.empty()) {
    registration.name = toUtf8(senderOf(from.field().chars()).second);
  }
  return registration;
}

void registerSender(Store& store, const SenderRegistration& registration) {
  SenderRegistrar(store).add(registration);
}

SenderRegistrar::SenderRegistrar(Store& store) : store_(store) {}

SenderRegistrar::~SenderRegistrar() = default;

SenderRegistrar::Stored SenderRegistrar::storedFor(const std::string& address) {
  Stored stored = Stored::kNone;
  store_.each(schema::Addresses::kSelectName, {address}, [&](const RowView& row) {
    stored = row.isNull(0) || row.text(0) == " " ? Stored::kNoName : Stored::kName;
  });
  return stored;
}

// Inserts a new address with the name (one blank when it has none); a registered address whose
// name is missing (Null or one blank) gets this one, even an empty one; a name once given, the
// empty one included, is never replaced.
SenderRegistrar::Stored SenderRegistrar::registerAddress(const std::string& address,
                                                         const std::string& name, Stored stored) {
  if (stored == Stored::kNone) {
    const std::string_view given = name.empty() ? std::string_view(" ") : std::string_view(name);
    store_.execute(schema::Addresses::kInsert, {address, given});
    return given == " " ? Stored::kNoName : Stored::kName;
  }
  if (stored == Stored::kNoName) {
    store_.execute(schema::Addresses::kUpdateName, {name, address});
    return name == " " ? Stored::kNoName : Stored::kName;
  }
  return stored;
}

void SenderRegistrar::add(const SenderRegistration& registration) {
  for (const std::string* address : {&registration.address, &registration.checked}) {
    if (address->empty()) continue;
    // The store compares addresses ignoring the case of ASCII letters, and so does this.
    auto [known, fresh] = known_.try_emplace(foldAscii(*address), Stored::kNone);
    if (fresh) known->second = storedFor(*address);
    known->second = registerAddress(*address, registration.name, known->second);
  }
}

bool SenderRegistrar::addAddress(const std::string& address) {
  auto [known, fresh] = known_.try_emplace(foldAscii(address), Stored::kNone);
  if (fresh) known->second = storedFor(address);
  const bool added = known->second == Stored::kNone;
  known->second = registerAddress(address, " ", known->second);
  return added;
}

void registerSenderOf(Store& store, const FromLines& from) {
  registerSender(store, registrationOf(from));
}

}  // namespace noctaris
