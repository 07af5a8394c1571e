#include "addresses/from_field.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace noctaris {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kNone = std::string_view::npos;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes that end a word: blanks and the characters that structure a field.
bool endsWord(char c) {
  return isBlank(c) || std::strchr("\"()<>,;:", c) != nullptr;
}

bool isShiftJisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool isShiftJisTrail(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// Cuts a field into words, quoted strings, comments, blanks and the structuring characters.
class FieldScanner {
 public:
  enum class Kind { kWord, kQuoted, kComment, kBlank, kSpecial, kEnd };
  struct Token {
    Kind kind;
    std::string_view text;
  };

  explicit FieldScanner(std::string_view field) : field_(field) {}

  Token next() {
    const std::size_t start = pos_;
    if (pos_ >= field_.size()) return {Kind::kEnd, {}};
    const char c = field_[pos_];
    Kind kind = Kind::kWord;
    if (isBlank(c) || c == ')') {  // a stray closing parenthesis separates like a blank
      ++pos_;
      while (pos_ < field_.size() && isBlank(field_[pos_])) ++pos_;
      kind = Kind::kBlank;
    } else if (c == '"') {
      pos_ = afterEnclosed(pos_ + 1, 0);
      kind = Kind::kQuoted;
    } else if (c == '(') {
      pos_ = afterEnclosed(pos_ + 1, 1);
      kind = Kind::kComment;
    } else if (endsWord(c)) {
      ++pos_;
      kind = Kind::kSpecial;
    } else {
      while (pos_ < field_.size() && !endsWord(field_[pos_])) {
        pos_ = field_[pos_] == kEsc ? afterJisRun(pos_) : pos_ + 1;
      }
    }
    return {kind, field_.substr(start, pos_ - start)};
  }

 private:
  bool isAsciiReturn(std::size_t i) const {
    return i + 2 < field_.size() && field_[i] == kEsc && field_[i + 1] == '(' &&
           (field_[i + 2] == 'B' || field_[i + 2] == 'J');
  }

  // Where the raw ISO-2022-JP run that begins with the ESC at i ends: after the escape that
  // returns to ASCII, or at the end of the field. Its bytes ("@", "(", quotes) mean nothing here.
  std::size_t afterJisRun(std::size_t i) {
    if (isAsciiReturn(i)) return i + 3;
    // Once no return is found, none is looked for again: a field of many ESC bytes stays linear.
    if (i >= noReturnFrom_) return field_.size();
    for (std::size_t k = field_.find(kEsc, i + 1); k != kNone; k = field_.find(kEsc, k + 1)) {
      if (isAsciiReturn(k)) return k + 3;
    }
    noReturnFrom_ = i;
    return field_.size();
  }

  // Where a quoted string (depth 0) or a comment (depth 1, nesting) whose opening byte lies just
  // before i ends: after its closing byte, or at the end of the field.
  std::size_t afterEnclosed(std::size_t i, int depth) {
    const bool comment = depth > 0;
    while (i < field_.size()) {
      const unsigned char c = static_cast<unsigned char>(field_[i]);
      if (c == kEsc) {
        i = afterJisRun(i);
        continue;
      }
      if (c == '\\') {
        i += 2;
      } else if (isShiftJisLead(c) && i + 1 < field_.size() &&
                 isShiftJisTrail(static_cast<unsigned char>(field_[i + 1]))) {
        i += 2;  // its second byte may be a backslash
      } else if (!comment && c == '"') {
        return i + 1;
      } else if (comment && c == '(') {
        ++depth;
        ++i;
      } else if (comment && c == ')') {
        ++i;
        if (--depth == 0) return i;
      } else {
        ++i;
      }
    }
    return field_.size();
  }

  std::string_view field_;
  std::size_t pos_ = 0;
  std::size_t noReturnFrom_ = kNone;
};

// The words of one address, joined: across blanks and comments only where a dot or an at sign
// meets them ("jdoe@test . example", "dinsdale(bar)@ (bird) example.com"); elsewhere a blank
// starts another run of words. Remembers the last run that holds an at sign outside quotes.
class AddressWords {
 public:
  void word(std::string_view text, bool quoted) {
    const bool adjacent = !gap_ && !joined_ && !run_.empty() && run_.end() == text.begin();
    if (run_.empty() && !joined_) {
      run_ = text;
    } else if (adjacent) {
      run_ = std::string_view(run_.data(), run_.size() + text.size());
    } else if (!gap_ || endsWithJoint() || (!quoted && isJoint(text.front()))) {
      if (!joined_) joinedText_.assign(run_);
      joined_ = true;
      joinedText_.append(text);
    } else {
      finishRun();
      run_ = text;
    }
    hasAt_ = hasAt_ || (!quoted && text.find('@') != kNone);
    gap_ = false;
  }
  void gap() { gap_ = true; }
  void clear() {
    finishRun();
    found_.clear();
  }
  // The last run of words with an at sign; empty when there is none.
  std::string take() {
    finishRun();
    return std::move(found_);
  }

 private:
  static bool isJoint(char c) { return c == '.' || c == '@'; }
  bool endsWithJoint() const {
    return joined_ ? isJoint(joinedText_.back()) : !run_.empty() && isJoint(run_.back());
  }
  void finishRun() {
    if (hasAt_) found_ = joined_ ? std::move(joinedText_) : std::string(run_);
    run_ = {};
    joinedText_.clear();
    joined_ = hasAt_ = gap_ = false;
  }

  std::string_view run_;    // the run, while it is one piece of the field
  std::string joinedText_;  // the run, once words were joined across a gap
  bool joined_ = false;
  bool hasAt_ = false;
  bool gap_ = false;
  std::string found_;
};

}  // namespace

std::vector<std::string> addressesOfFromField(std::string_view field) {
  std::vector<std::string> addresses;
  FieldScanner scanner(field);
  AddressWords bare;   // the words outside angle brackets
  AddressWords angle;  // the words inside the angle brackets open now
  std::string angleAddress;
  bool inAngle = false;

  auto closeAngle = [&] {
    std::string address = angle.take();
    if (!address.empty()) angleAddress = std::move(address);
    inAngle = false;
  };
  auto endMailbox = [&] {
    if (inAngle) closeAngle();  // never closed: it runs to the end of the mailbox
    std::string address = angleAddress.empty() ? bare.take() : std::move(angleAddress);
    if (!address.empty()) addresses.push_back(std::move(address));
    bare.clear();
    angleAddress.clear();
  };

  for (FieldScanner::Token token = scanner.next(); token.kind != FieldScanner::Kind::kEnd;
       token = scanner.next()) {
    AddressWords& words = inAngle ? angle : bare;
    switch (token.kind) {
      case FieldScanner::Kind::kWord:
      case FieldScanner::Kind::kQuoted:
        words.word(token.text, token.kind == FieldScanner::Kind::kQuoted);
        break;
      case FieldScanner::Kind::kBlank:
      case FieldScanner::Kind::kComment:
        words.gap();
        break;
      case FieldScanner::Kind::kSpecial:
        switch (token.text.front()) {
          case '<':
            inAngle = true;
            angle.clear();  // a nested "<" starts the address afresh
            break;
          case '>':
            if (inAngle) {
              closeAngle();
            } else {
              bare.gap();
            }
            break;
          case ':':
            // In angle brackets, what precedes is an obsolete route or "mailto"; outside them, a
            // group's name.
            if (inAngle) {
              angle.clear();
            } else {
              bare.clear();
              angleAddress.clear();
            }
            break;
          case ',':
            if (inAngle) {
              angle.clear();  // a list of routes
            } else {
              endMailbox();
            }
            break;
          default:  // ';' ends a group
            if (inAngle) {
              angle.gap();
            } else {
              endMailbox();
            }
            break;
        }
        break;
      case FieldScanner::Kind::kEnd:
        break;
    }
  }
  endMailbox();
  return addresses;
}

}  // namespace noctaris
