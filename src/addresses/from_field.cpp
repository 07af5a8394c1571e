#include "addresses/from_field.h"

#include <idn2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "common/text.h"

namespace noctaris {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kNone = std::string_view::npos;

// How the bytes of a field are read. As bytes, as mail servers read it: every byte of 0x80 and
// above, and every control byte, is a character of its own that structures nothing. With raw
// Japanese names, as mail clients of old wrote them: a raw ISO-2022-JP run (from ESC to ESC ( B)
// is taken as it stands, and a Shift_JIS character (in a value that is not UTF-8) is one
// character whatever its second byte ("@", a backslash).
enum class Reading : unsigned char { kBytes, kJapanese, kShiftJis };

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes that end a word: blanks, the at sign and the characters that structure a field.
bool endsWord(char c) {
  return isBlank(c) || std::strchr("\"()<>,;:@", c) != nullptr;
}

// True for a byte that a backslash before it leaves as it is for every reader: some readers take
// a backslash outside quoted strings and comments as an escape, others as a character of the
// word (the second byte of a Shift_JIS "ソ" or "表"). A byte of 0x80 and above, an atom
// character or a blank is one character of the name either way; before anything else (a quote,
// an angle bracket) the readings part.
bool escapesAlike(std::string_view field, std::size_t i) {
  if (i >= field.size()) return false;
  const char c = field[i];
  return static_cast<unsigned char>(c) >= 0x80 || isAsciiAlnum(c) || c == ' ' || c == '\t' ||
         std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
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
  // False for a quoted string or a comment that runs to the end of the field, and for a word
  // that two readers read otherwise.
  bool closed = true;
};

// Cuts a field into words, quoted strings, comments, blanks, at signs and the structuring
// characters.
class FieldScanner {
 public:
  FieldScanner(std::string_view field, Reading reading) : field_(field), reading_(reading) {}

  Token next() {
    const std::size_t start = pos_;
    if (pos_ >= field_.size()) return {Kind::kEnd, {}, start};
    const char c = field_[pos_];
    Kind kind = Kind::kWord;
    bool closed = true;
    if (isBlank(c)) {
      ++pos_;
      while (pos_ < field_.size() && isBlank(field_[pos_])) ++pos_;
      kind = Kind::kBlank;
    } else if (c == '"') {
      closed = enclosed(pos_ + 1, 0);
      kind = Kind::kQuoted;
    } else if (c == '(') {
      closed = enclosed(pos_ + 1, 1);
      kind = Kind::kComment;
    } else if (endsWord(c)) {
      ++pos_;
      kind = c == '@' ? Kind::kAt : Kind::kSpecial;
    } else {
      while (pos_ < field_.size() && !endsWord(field_[pos_])) {
        if (field_[pos_] == '\\' && !escapesAlike(field_, pos_ + 1)) closed = false;
        pos_ = afterCharacter(pos_);
      }
    }
    return {kind, field_.substr(start, pos_ - start), start, closed};
  }

 private:
  bool japanese() const { return reading_ != Reading::kBytes; }

  std::size_t afterCharacter(std::size_t i) {
    if (japanese() && field_[i] == kEsc) return afterJisRun(i);
    if (reading_ == Reading::kShiftJis && isShiftJisPair(i)) return i + 2;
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

  // Moves past a quoted string (depth 0) or a comment (depth 1, nesting) whose opening byte lies
  // just before i: after its closing byte, or to the end of the field, false then. A backslash
  // escapes the byte after it; read with raw Japanese names, a Shift_JIS character's second byte
  // (a backslash) escapes nothing, and an ISO-2022-JP run holds no quote nor parenthesis.
  bool enclosed(std::size_t i, int depth) {
    const bool comment = depth > 0;
    while (i < field_.size()) {
      const char c = field_[i];
      if (japanese() && c == kEsc) {
        i = afterJisRun(i);
      } else if (c == '\\' || (reading_ == Reading::kShiftJis && isShiftJisPair(i))) {
        i += 2;
      } else if (!comment && c == '"') {
        pos_ = i + 1;
        return true;
      } else if (comment && c == '(') {
        ++depth;
        ++i;
      } else if (comment && c == ')') {
        ++i;
        if (--depth == 0) {
          pos_ = i;
          return true;
        }
      } else {
        ++i;
      }
    }
    pos_ = field_.size();
    return false;
  }

  std::string_view field_;
  Reading reading_;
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
    std::size_t localPieces = 0;              // pieces before the first at sign
    std::size_t quoted = 0;                   // quoted strings before the first at sign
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
    } else if (run.ats == 0) {
      ++run.localPieces;
      if (token.kind == Kind::kQuoted) ++run.quoted;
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

// A byte of an unquoted local part: the atom characters of mail, the dot (carriers write
// "taro..yamada" and "taro."), and every byte of 0x80 and above (UTF-8 or a legacy encoding).
bool isLocalPartByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || isAsciiAlnum(c) || std::strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr;
}

// A local part as mail writes it: one quoted string, or atoms and dots.
bool isLocalPart(const Runs::Run& run, std::string_view local) {
  if (run.quoted > 0) return run.quoted == 1 && run.localPieces == 1;
  return !local.empty() && std::all_of(local.begin(), local.end(), isLocalPartByte);
}

// The address of a run: one at sign with a local part before it and a domain of mail after it.
// Empty for a run that names none; none for a run that is no address at all.
std::optional<FieldMailbox> addressOf(const Runs::Run& run) {
  const std::string_view text = run.text();
  if (run.ats > 1 || run.quotedAfterAt || (run.ats == 1 && atBytes(text) != 1)) {
    return std::nullopt;
  }
  if (run.ats == 0 || text.front() == '@' || text.back() == '@') return FieldMailbox{};
  const std::size_t at = text.find('@', run.quoted > 0 ? text.rfind('"') : 0);
  if (!isLocalPart(run, text.substr(0, at)) || !isMailDomain(text.substr(at + 1))) {
    return FieldMailbox{};
  }
  return FieldMailbox{std::string(text), run.at};
}

bool isRouteItem(const Runs::Run& run) {
  return run.ats == 1 && run.text().size() > 1 && run.text().front() == '@';
}

// Reads the mailboxes of a list, element by element, in one reading of its bytes.
class ListReader {
 public:
  ListReader(std::string_view value, Reading reading) : scanner_(value, reading) {}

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
    if (!token.closed) return false;  // a quoted string or a comment runs to the end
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
        // A second pair of angle brackets, or an at sign in the name before them.
        if (part_ != Part::kName || name_.withAt() > 0) return false;
        part_ = Part::kAngle;
        return true;
      case ':':
        // A group's name ("mailto" before a bare address reads as one too).
        if (inGroup_ || part_ != Part::kName || name_.withAt() > 0) return false;
        inGroup_ = true;
        name_.clear();
        return true;
      case ';':  // outside a group, it ends a mailbox as a comma does
        inGroup_ = false;
        return endElement();
      case ',':
        return endElement();
      default:  // '>' outside an angle address
        return false;
    }
  }

  // In angle brackets an obsolete route ("@relay.example:" or "@a.example,@b.example:") or
  // "mailto:" may stand before the address.
  bool inAngle(char c) {
    const std::vector<Runs::Run>& runs = angle_.runs();
    switch (c) {
      case '>':
        if (routeOpen_) return false;
        part_ = Part::kAfterAngle;
        return true;
      case ',':
        if (runs.size() != 1 || !isRouteItem(runs.front())) return false;
        routeOpen_ = true;
        angle_.clear();
        return true;
      case ':': {
        const bool mailto = !routeOpen_ && runs.size() == 1 && runs.front().ats == 0 &&
                            foldAscii(runs.front().text()) == "mailto";
        if (!mailto && (runs.size() != 1 || !isRouteItem(runs.front()))) return false;
        routeOpen_ = false;
        angle_.clear();
        return true;
      }
      default:  // '<' or ';'
        return false;
    }
  }

  // Ends a list element: its mailbox, if it has one.
  bool endElement() {
    if (part_ == Part::kAngle) return false;  // an angle bracket left open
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

  // A bare address stands alone: no name before it and no word after it.
  std::optional<FieldMailbox> bareMailbox() const {
    if (name_.withAt() == 0) return FieldMailbox{};
    if (name_.runs().size() > 1) return std::nullopt;
    return addressOf(name_.runs().front());
  }

  // Only blanks and comments follow the angle brackets.
  std::optional<FieldMailbox> angleMailbox() const {
    if (!after_.runs().empty() || angle_.runs().size() > 1) return std::nullopt;
    if (angle_.runs().empty()) return FieldMailbox{};
    return addressOf(angle_.runs().front());
  }

  FieldScanner scanner_;
  Runs name_;   // the display name, or the bare address
  Runs angle_;  // the angle address
  Runs after_;  // the text after the angle brackets
  Part part_ = Part::kName;
  bool inGroup_ = false;
  bool routeOpen_ = false;  // a route's domain and a comma read, its colon not yet
  std::vector<FieldMailbox> mailboxes_;
};

bool sameMailboxes(const std::vector<FieldMailbox>& a, const std::vector<FieldMailbox>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const FieldMailbox& x, const FieldMailbox& y) {
                      return x.at == y.at && x.address == y.address;
                    });
}

bool isLdhLabel(std::string_view label) {
  return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
         std::all_of(label.begin(), label.end(),
                     [](char c) { return isAsciiAlnum(c) || c == '-'; });
}

struct IdnFree {
  void operator()(char* text) const { idn2_free(text); }
};

// A label of other characters: a U-label that IDNA 2008 takes as it stands, without the mapping
// of UTS #46 (no width folding, no dropped characters). ASCII letters may be capitals.
bool isULabel(std::string_view label) {
  if (!isUtf8(label) || label.find('\0') != std::string_view::npos) return false;
  const std::string folded = foldAscii(label);
  char* ascii = nullptr;
  const int rc = idn2_to_ascii_8z(folded.c_str(), &ascii, IDN2_NO_TR46);
  const std::unique_ptr<char, IdnFree> owned(ascii);
  return rc == IDN2_OK && ascii != nullptr;
}

// True when a Shift_JIS reading may part the value otherwise than its bytes: a character's second
// byte means something to a reader of bytes only when it is an at sign or a backslash (every
// other byte that structures a field lies below 0x40, where no second byte does).
bool mayReadOtherwiseAsShiftJis(std::string_view value) {
  for (std::size_t i = 1; i < value.size(); ++i) {
    if ((value[i] == '@' || value[i] == '\\') &&
        isShiftJisLead(static_cast<unsigned char>(value[i - 1]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::vector<FieldMailbox>> readAddressList(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::vector<FieldMailbox>> asBytes = ListReader(value, Reading::kBytes).read();
  // Without an ESC, and without a Shift_JIS character that ends in an at sign or a backslash
  // where the value is no UTF-8, the two readings are one.
  const bool shiftJis = !isUtf8(value);
  if (value.find(kEsc) == std::string_view::npos &&
      (!shiftJis || !mayReadOtherwiseAsShiftJis(value))) {
    return asBytes;
  }
  if (!asBytes) return std::nullopt;
  const std::optional<std::vector<FieldMailbox>> asJapanese =
      ListReader(value, shiftJis ? Reading::kShiftJis : Reading::kJapanese).read();
  if (!asJapanese || !sameMailboxes(*asBytes, *asJapanese)) return std::nullopt;
  return asBytes;
}

std::optional<std::vector<FieldMailbox>> readAddressListAs(std::string_view value,
                                                           FieldReading reading) {
  if (value.find('\0') != std::string_view::npos) return std::nullopt;
  if (reading == FieldReading::kBytes) return ListReader(value, Reading::kBytes).read();
  return ListReader(value, isUtf8(value) ? Reading::kJapanese : Reading::kShiftJis).read();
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

bool isMailDomain(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  if (domain.empty()) return false;
  for (std::size_t begin = 0;;) {
    const std::size_t dot = domain.find('.', begin);
    const std::string_view label = domain.substr(begin, dot - begin);
    const bool ascii = std::all_of(label.begin(), label.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!(ascii ? isLdhLabel(label) : isULabel(label))) return false;
    if (dot == std::string_view::npos) return true;
    begin = dot + 1;
  }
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
