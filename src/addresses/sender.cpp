#include "addresses/sender.h"

#include <array>
#include <utility>
#include <vector>

#include "common/text.h"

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
// the text. There is no limit on the number of parts.
std::vector<std::u32string> splitParts(std::u32string_view fromText) {
  std::u32string work(fromText);
  std::vector<std::u32string> parts;
  for (const DelimiterPair& pair : kPairs) {
    std::size_t i = 0;
    while (i < work.size()) {
      if (work[i] != pair.opening) {
        ++i;
        continue;
      }
      std::size_t close = i + 1;
      while (close < work.size() && work[close] != pair.closing) ++close;
      parts.push_back(work.substr(i + 1, close - i - 1));
      // Both delimiters go with the segment. What lay before it held no opening, so the scan
      // goes on where the segment began.
      work.erase(i, close + 1 - i);
    }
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
    if (part.empty()) continue;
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

std::u32string addchk(std::u32string_view fromText) {
  std::size_t at = fromText.rfind(U'@');
  if (at == std::u32string_view::npos) return {};
  // Indexes from 0 here: the run is [begin, end), bounded by delimiters or the text's ends.
  std::size_t end = at;
  while (end < fromText.size() && !isAddressDelimiter(fromText[end])) ++end;
  std::size_t begin = at;
  while (begin > 0 && !isAddressDelimiter(fromText[begin - 1])) --begin;
  return std::u32string(trimBlanks(fromText.substr(begin, end - begin)));
}

bool mailadd(Store& store, std::string_view address) {
  ResultSet rows = store.query(
      "SELECT メール.メール FROM メール LEFT JOIN リストアップ ON メール.メール = "
      "リストアップ.メール WHERE リストアップ.メール Is Null AND メール.メール = ? ;",
      {address});
  return rows.eof();
}

std::pair<std::u32string, std::u32string> senderOf(std::u32string_view fromText) {
  Sender sender = classify(splitParts(fromText));
  return {std::move(sender.address), std::move(sender.name)};
}

void mailreg(Store& store, std::u32string_view fromText) {
  const auto [address32, name32] = senderOf(fromText);
  if (address32.empty()) return;
  const std::string address = toUtf8(address32);
  const std::string name = toUtf8(name32);
  ResultSet rows = store.query("SELECT メール,予備１ FROM メール WHERE メール = ? ;", {address});
  if (rows.eof()) {
    store.execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;",
                  {address, name.empty() ? std::string_view(" ") : std::string_view(name)});
    return;
  }
  // A missing name (Null or one blank) is filled in, even with an empty one; a name once given,
  // the empty one included, is never replaced.
  if (rows.isNull(1) || rows.text(1) == " ") {
    store.execute("UPDATE メール SET 予備１ = ? WHERE メール = ? ;", {name, address});
  }
}

}  // namespace noctaris
