#include "check/moved_mail_notice.h"

#include <algorithm>
#include <vector>

#include "common/messages.h"
#include "common/text.h"
#include "mailbox/mime_words.h"

namespace noctaris {

namespace {

constexpr std::size_t kSendersNamed = 3;
constexpr std::size_t kLongestName = 40;  // characters: a notice has room for a few names a line

std::u32string_view trimmed(std::u32string_view text) {
  const auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A quoted display name without its quotes and escapes ("\"山田 太郎\"" gives 山田 太郎).
std::u32string unquoted(std::u32string_view name) {
  if (name.size() < 2 || name.front() != U'"' || name.back() != U'"') return std::u32string(name);
  std::u32string text;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == U'\\' && i + 2 < name.size()) ++i;
    text += name[i];
  }
  return text;
}

// The display name before the first angle bracket outside quotes, else the address inside it;
// the whole text when it has no angle brackets.
std::u32string nameOrAddress(std::u32string_view from) {
  bool quoted = false;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i] == U'\\' && quoted) {
      ++i;
    } else if (from[i] == U'"') {
      quoted = !quoted;
    } else if (from[i] == U'<' && !quoted) {
      std::u32string name = unquoted(trimmed(from.substr(0, i)));
      if (!trimmed(name).empty()) return std::u32string(trimmed(name));
      const std::u32string_view rest = from.substr(i + 1);
      return std::u32string(trimmed(rest.substr(0, rest.find(U'>'))));
    }
  }
  return std::u32string(from);
}

}  // namespace

std::string senderShownName(std::string_view fromText) {
  std::u32string name = nameOrAddress(trimmed(toU32(decodeMimeWords(fromText))));
  if (name.empty()) return std::string(msg::kNoSender);
  if (name.size() > kLongestName) name = name.substr(0, kLongestName - 1) + U"…";
  return msg::shown(toUtf8(name));
}

MovedMailNotice movedMailNotice(const JunkList& list, std::size_t moved) {
  moved = std::min(moved, list.count());
  std::vector<std::string> senders;
  for (std::size_t i = list.count() - moved; i < list.count(); ++i) {
    std::string name = senderShownName(list.row(i).fromText.utf8());
    if (std::ranges::find(senders, name) == senders.end()) senders.push_back(std::move(name));
  }
  const std::size_t others = senders.size() > kSendersNamed ? senders.size() - kSendersNamed : 0;
  senders.resize(senders.size() - others);
  return {msg::movedMailTitle(moved), msg::movedMailSenders(senders, others)};
}

}  // namespace noctaris
