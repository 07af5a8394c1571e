#include "addresses/from_field.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/text.h"

namespace noctaris {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kNone = std::string_view::npos;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes that end a word: blanks, the at sign and the characters that structure a field.
bool endsWord(char c) {
  return isBlank(c) || std::strchr("\"()<>,;:@", c) != nullptr;
}

bool isShiftJisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool isShiftJisTrail(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

enum class Kind { kWord, kQuoted, kComment, kBlank, kAt, kSpecial, kEnd };
struct Token {
  Kind kind;
  std::string_view text;
  std::size_t offset;  // in the field
};

// Cuts a field into words, quoted strings, comments, blanks, at signs and the structuring
// characters.
class FieldScanner {
 public:
  // shiftJis: a Shift_JIS character's second byte belongs to it in words too.
  FieldScanner(std::string_view field, bool shiftJis) : field_(field), shiftJis_(shiftJis) {}

  Token next() {
    const std::size_t start = pos_;
    if (pos_ >= field_.size()) return {Kind::kEnd, {}, start};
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
      kind = c == '@' ? Kind::kAt : Kind::kSpecial;
    } else {
      while (pos_ < field_.size() && !endsWord(field_[pos_])) pos_ = afterCharacter(pos_);
    }
    return {kind, field_.substr(start, pos_ - start), start};
  }

 private:
  std::size_t afterCharacter(std::size_t i) {
    if (field_[i] == kEsc) return afterJisRun(i);
    if (shiftJis_ && isShiftJisPair(i)) return i + 2;
    return i + 1;
  }

  bool isShiftJisPair(std::size_t i) const {
    return isShiftJisLead(static_cast<unsigned char>(field_[i])) && i + 1 < field_.size() &&
           isShiftJisTrail(static_cast<unsigned char>(field_[i + 1]));
  }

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
  // before i ends: after its closing byte, or at the end of the field. Inside them a Shift_JIS
  // character's second byte (a backslash) escapes nothing.
  std::size_t afterEnclosed(std::size_t i, int depth) {
    const bool comment = depth > 0;
    while (i < field_.size()) {
      const char c = field_[i];
      if (c == kEsc) {
        i = afterJisRun(i);
      } else if (c == '\\' || isShiftJisPair(i)) {
        i += 2;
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
    return std::min(i, field_.size());
  }

  std::string_view field_;
  bool shiftJis_;
  std::size_t pos_ = 0;
  std::size_t noReturnFrom_ = kNone;
};

// The pieces of one part of a mailbox (its display name, its angle address, the text after the
// angle brackets), joined into runs: a word, a quoted string or an at sign joins the run before
// it when nothing parts them, or across blanks and comments where a dot or an at sign meets them.
class Runs {
 public:
  struct Run {
    // The run's bytes: a piece of the field while its pieces are adjacent there, else a copy.
    std::string_view piece;
    std::string joined;
    bool isJoined = false;
    std::size_t ats = 0;                      // at signs outside quoted strings
    std::size_t at = std::string_view::npos;  // where the first one lies in the field
    bool quotedAfterAt = false;               // a quoted string in its domain

    std::string_view text() const { return isJoined ? std::string_view(joined) : piece; }
    void append(std::string_view next) {
      if (!isJoined && (piece.empty() || piece.end() == next.begin())) {
        piece = std::string_view(piece.empty() ? next.data() : piece.data(),
                                 piece.size() + next.size());
        return;
      }
      if (!isJoined) joined.assign(piece);
      isJoined = true;
      joined.append(next);
    }
  };

  void piece(const Token& token) {
    const bool at = token.kind == Kind::kAt;
    const bool startsJoint = at || (token.kind == Kind::kWord && token.text.front() == '.');
    if (runs_.empty() || (gap_ && !endsJoint() && !startsJoint)) runs_.emplace_back();
    Run& run = runs_.back();
    if (at) {
      if (run.ats++ == 0) run.at = token.offset;
    } else if (token.kind == Kind::kQuoted && run.ats > 0) {
      run.quotedAfterAt = true;
    }
    run.append(token.text);
    gap_ = false;
  }
  void gap() { gap_ = true; }
  void clear() {
    runs_.clear();
    gap_ = false;
  }
  const std::vector<Run>& runs() const { return runs_; }
  // The runs with an at sign.
  std::size_t withAt() const {
    return static_cast<std::size_t>(
        std::count_if(runs_.begin(), runs_.end(), [](const Run& run) { return run.ats > 0; }));
  }

 private:
  bool endsJoint() const {
    const std::string_view text = runs_.back().text();
    return !text.empty() && (text.back() == '.' || text.back() == '@');
  }

  std::vector<Run> runs_;
  bool gap_ = false;
};

// The at sign bytes of a run outside its quoted strings, those that end a Shift_JIS character
// too: read as another encoding, such a byte would part the address elsewhere.
std::size_t atBytes(std::string_view text) {
  std::size_t count = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (quoted && text[i] == '\\') {
      ++i;
    } else if (!quoted && text[i] == '@') {
      ++count;
    }
  }
  return count;
}

// The address of a run: one at sign with text on both sides and no quoted string after it.
// Empty for a run that names none; none for a run that is no address at all.
std::optional<FieldMailbox> addressOf(const Runs::Run& run) {
  const std::string_view text = run.text();
  if (run.ats > 1 || run.quotedAfterAt || (run.ats == 1 && atBytes(text) != 1)) {
    return std::nullopt;
  }
  if (run.ats == 0 || text.front() == '@' || text.back() == '@') return FieldMailbox{};
  return FieldMailbox{std::string(text), run.at};
}

// Reads the mailboxes of a list, element by element.
class ListReader {
 public:
  explicit ListReader(std::string_view value) : scanner_(value, !isUtf8(value)) {}

  std::optional<std::vector<FieldMailbox>> read() {
    for (Token token = scanner_.next(); token.kind != Kind::kEnd; token = scanner_.next()) {
      if (!take(token)) return std::nullopt;
    }
    if (!endElement()) return std::nullopt;
    return std::move(mailboxes_);
  }

 private:
  enum class Part { kName, kAngle, kAfterAngle };

  Runs& runs() { return part_ == Part::kName ? name_ : part_ == Part::kAngle ? angle_ : after_; }

  bool take(const Token& token) {
    switch (token.kind) {
      case Kind::kWord:
      case Kind::kQuoted:
      case Kind::kAt:
        runs().piece(token);
        return true;
      case Kind::kBlank:
      case Kind::kComment:
        runs().gap();
        return true;
      case Kind::kSpecial:
        return special(token.text.front());
      case Kind::kEnd:
        break;
    }
    return true;
  }

  bool special(char c) {
    if (part_ == Part::kAngle) return inAngle(c);
    switch (c) {
      case '<':
        if (part_ != Part::kName) return false;  // a second pair of angle brackets
        part_ = Part::kAngle;
        return true;
      case '>':  // a stray closing bracket parts words like a blank
        runs().gap();
        return true;
      case ':':
        // A group's name ("mailto" before a bare address reads as one too).
        if (inGroup_ || part_ != Part::kName || name_.withAt() > 0) return false;
        inGroup_ = true;
        name_.clear();
        return true;
      case ';':
        inGroup_ = false;
        return endElement();
      default:  // ','
        return endElement();
    }
  }

  // In angle brackets a colon ends an obsolete route or "mailto", and a comma parts the route's
  // domains.
  bool inAngle(char c) {
    switch (c) {
      case '>':
        part_ = Part::kAfterAngle;
        return true;
      case ':':
      case ',':
        angle_.clear();
        return true;
      default:  // '<', ';'
        return false;
    }
  }

  // Ends a list element: its mailbox, if it has one. An angle bracket left open runs to the end.
  bool endElement() {
    const bool empty = part_ == Part::kName && name_.runs().empty();
    std::optional<FieldMailbox> mailbox = part_ == Part::kName ? bareMailbox() : angleMailbox();
    name_.clear();
    angle_.clear();
    after_.clear();
    part_ = Part::kName;
    if (!mailbox) return false;
    if (!empty) mailboxes_.push_back(std::move(*mailbox));
    return true;
  }

  std::optional<FieldMailbox> bareMailbox() const {
    if (name_.withAt() > 1) return std::nullopt;  // two addresses without a comma
    for (const Runs::Run& run : name_.runs()) {
      if (run.ats > 0) return addressOf(run);
    }
    return FieldMailbox{};
  }

  std::optional<FieldMailbox> angleMailbox() const {
    if (after_.withAt() > 0 || angle_.runs().size() > 1) return std::nullopt;
    if (angle_.runs().empty()) return FieldMailbox{};
    return addressOf(angle_.runs().front());
  }

  FieldScanner scanner_;
  Runs name_;   // the display name, or the bare address
  Runs angle_;  // the angle address
  Runs after_;  // the text after the angle brackets
  Part part_ = Part::kName;
  bool inGroup_ = false;
  std::vector<FieldMailbox> mailboxes_;
};

}  // namespace

std::optional<std::vector<FieldMailbox>> readAddressList(std::string_view value) {
  return ListReader(value).read();
}

std::vector<std::string> addressesOfFromField(std::string_view field) {
  std::vector<std::string> addresses;
  if (std::optional<std::vector<FieldMailbox>> mailboxes = readAddressList(field)) {
    for (FieldMailbox& mailbox : *mailboxes) {
      if (!mailbox.address.empty()) addresses.push_back(std::move(mailbox.address));
    }
  }
  return addresses;
}

bool isRealAddress(std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || c == kEsc;
  });
}

}  // namespace noctaris
