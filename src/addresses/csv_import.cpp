#include "addresses/csv_import.h"

#include <algorithm>
#include <optional>

#include "addresses/patterns.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/stop_request.h"
#include "common/text.h"
#include "files/descriptors.h"
#include "mailbox/cp932_text.h"

namespace noctaris {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::size_t kBlock = 64 * 1024;

// Reads whole blocks from a source: a block is short only at the end.
std::size_t readBlock(const ByteSource& source, std::string& block) {
  block.resize(kBlock);
  std::size_t got = 0;
  while (got < block.size()) {
    const std::size_t more = source(block.data() + got, block.size() - got);
    if (more == 0) break;
    got += more;
  }
  block.resize(got);
  return got;
}

// Whether text has the form of CP932: single bytes 00-7F and A1-DF, and lead bytes 81-9F and
// E0-FC each followed by a trail byte 40-7E or 80-FC.
bool isCp932(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      if (++i == text.size()) return false;
      const auto trail = static_cast<unsigned char>(text[i]);
      if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
    } else if (b == 0x80 || b == 0xA0 || b > 0xFC) {
      return false;
    }
  }
  return true;
}

// What the lines of a file without a byte-order mark say of its encoding. A line of UTF-8 with a
// character of three or four bytes, or one that is no CP932, is UTF-8; a line of CP932 that is
// no UTF-8 is CP932; one that is both (CP932 forms UTF-8 mostly by runs of half-width katakana,
// "ﾐｷ" is the bytes of "з", which give only two-byte characters) and one of ASCII alone say
// nothing. Lines longer than kLongestRecord are looked at in pieces of that length.
class EncodingVotes {
 public:
  void scan(std::string_view piece) {
    for (const char c : piece) {
      if (c == '\r' || c == '\n' || line_.size() >= kLongestRecord) vote();
      if (c != '\r' && c != '\n') line_ += c;
    }
  }

  ListEncoding decide() {
    vote();
    return utf8_ > cp932_ ? ListEncoding::Utf8 : ListEncoding::Cp932;
  }

 private:
  void vote() {
    if (!isAscii(line_)) {
      const bool cp932 = isCp932(line_);
      if (isUtf8(line_)) {
        if (!cp932 || hasLongCharacter(line_)) ++utf8_;
      } else if (cp932) {
        ++cp932_;
      }
    }
    line_.clear();
  }

  static bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }
  static bool hasLongCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = std::max<std::size_t>(utf8Length(text, i), 1);
      if (length >= 3) return true;
      i += length;
    }
    return false;
  }

  std::string line_;
  std::size_t utf8_ = 0;
  std::size_t cp932_ = 0;
};

// A UTF-16 source read as UTF-8, its byte-order mark left out. A code unit that is no character
// (a lone surrogate, an odd last byte) becomes the byte FF, which is no UTF-8: the field that
// holds it is refused.
class Utf16Decoder {
 public:
  Utf16Decoder(const ByteSource& source, bool bigEndian) : source_(source), bigEndian_(bigEndian) {}

  std::size_t read(char* data, std::size_t size) {
    while (pos_ == out_.size()) {
      out_.clear();
      pos_ = 0;
      if (!decodeBlock()) return 0;
    }
    const std::size_t n = std::min(size, out_.size() - pos_);
    std::copy_n(out_.data() + pos_, n, data);
    pos_ += n;
    return n;
  }

 private:
  bool decodeBlock() {
    std::string block = std::move(rest_);
    std::string more;
    const bool last = readBlock(source_, more) == 0;
    if (last && block.empty()) return false;
    block += more;
    std::size_t i = 0;
    for (; i + 2 <= block.size(); i += 2) {
      const auto b0 = static_cast<unsigned char>(block[i]);
      const auto b1 = static_cast<unsigned char>(block[i + 1]);
      const char32_t unit = bigEndian_ ? (b0 << 8 | b1) : (b1 << 8 | b0);
      decodeUnit(unit);
    }
    rest_ = block.substr(i);
    if (last) {
      if (high_ != 0 || !rest_.empty()) out_ += '\xFF';
      high_ = 0;
      rest_.clear();
    }
    return true;
  }

  void decodeUnit(char32_t unit) {
    if (high_ != 0) {
      const char32_t high = high_;
      high_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        appendUtf8(out_, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
      out_ += '\xFF';
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out_ += '\xFF';
    } else if (unit == 0xFEFF && first_) {
      // the byte-order mark
    } else {
      appendUtf8(out_, unit);
    }
    first_ = false;
  }

  const ByteSource& source_;
  bool bigEndian_;
  bool first_ = true;
  char32_t high_ = 0;
  std::string rest_;
  std::string out_;
  std::size_t pos_ = 0;
};

// A control character that text holds no more than binary data does: any but tab, line feed,
// form feed, carriage return and the end mark (SUB) of old editors.
bool isControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r' && b != 0x1A) || b == 0x7F;
}

// The bytes of a list, read ahead block by block. The record being read stays in the buffer
// from its start (the mark), so that its lines after the first can be read again.
class Input {
 public:
  explicit Input(ByteSource source) : source_(std::move(source)) {}

  // The byte k places ahead; -1 at the end.
  int at(std::size_t k) {
    while (pos_ + k >= buffer_.size()) {
      if (!fill()) return -1;
    }
    return static_cast<unsigned char>(buffer_[pos_ + k]);
  }
  void advance(std::size_t n = 1) { pos_ += n; }
  void mark() { mark_ = pos_; }
  // Whether the bytes read so far hold a control character that no text holds.
  bool controlBytes() const { return controlBytes_; }
  std::size_t sinceMark() const { return pos_ - mark_; }
  void rewind(std::size_t sinceMark) { pos_ = mark_ + sinceMark; }

 private:
  bool fill() {
    if (eof_) return false;
    if (mark_ >= kBlock) {
      buffer_.erase(0, mark_);
      pos_ -= mark_;
      mark_ = 0;
    }
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kBlock);
    const std::size_t got = source_(buffer_.data() + old, kBlock);
    buffer_.resize(old + got);
    eof_ = got == 0;
    controlBytes_ = controlBytes_ || std::any_of(buffer_.begin() + static_cast<std::ptrdiff_t>(old),
                                                 buffer_.end(), isControlByte);
    return !eof_;
  }

  ByteSource source_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t mark_ = 0;
  bool eof_ = false;
  bool controlBytes_ = false;
};

// A record's fields as they stand in the file, unquoted. None of the bytes that matter here
// (quote, comma, CR, LF, apostrophe) is ever the second byte of a CP932 character, so the file
// is read byte by byte in either encoding.
struct Fields {
  std::vector<std::string> texts;
  std::vector<bool> quoted;
};

class RecordReader {
 public:
  RecordReader(ByteSource source, ListEncoding encoding)
      : input_(std::move(source)), encoding_(encoding) {
    if (encoding == ListEncoding::Utf8 && input_.at(0) == 0xEF && input_.at(1) == 0xBB &&
        input_.at(2) == 0xBF) {
      input_.advance(kUtf8Mark.size());
    }
  }

  ListReading reading() const { return {line_, input_.controlBytes()}; }

  // The next record; false at the end.
  bool next(ListRecord& record) {
    for (;;) {
      input_.mark();
      if (input_.at(0) < 0) return false;
      record = ListRecord{line_, line_, {}, {}, EntryKind::ByText, {}};
      firstLineEnd_ = 0;
      Fields fields;
      std::string_view problem = readFields(fields, record.lastLine);
      if (problem.empty() && !readContent(fields, record)) continue;  // an empty line
      if (problem.empty()) problem = record.problem;
      if (problem.empty()) return true;
      giveUp(record, problem);
      return true;
    }
  }

 private:
  // The length of the line end k places ahead: CR LF, CR or LF; 0 when there is none.
  std::size_t lineEndAt(std::size_t k) {
    const int c = input_.at(k);
    if (c == '\n') return 1;
    if (c != '\r') return 0;
    return input_.at(k + 1) == '\n' ? 2 : 1;
  }

  // Reads the fields of a record up to its line end; why it cannot be read, or nothing.
  std::string_view readFields(Fields& fields, std::size_t& lastLine) {
    for (;;) {
      std::string& field = fields.texts.emplace_back();
      const bool quoted = input_.at(0) == '"';
      fields.quoted.push_back(quoted);
      if (quoted) {
        input_.advance();
        for (;;) {
          if (input_.sinceMark() >= kLongestRecord) return msg::kImportTooLong;
          const int c = input_.at(0);
          if (c < 0) return msg::kImportUnclosedQuote;
          if (c == '"') {
            if (input_.at(1) != '"') {
              input_.advance();
              break;
            }
            field += '"';
            input_.advance(2);
          } else if (const std::size_t length = lineEndAt(0); length > 0) {
            field += c == '\n' ? "\n" : length == 2 ? "\r\n" : "\r";
            input_.advance(length);
            ++line_;
            if (firstLineEnd_ == 0) firstLineEnd_ = input_.sinceMark();
          } else {
            field += static_cast<char>(c);
            input_.advance();
          }
        }
      } else {
        for (int c = input_.at(0); c >= 0 && c != ',' && c != '\r' && c != '\n'; c = input_.at(0)) {
          if (input_.sinceMark() >= kLongestRecord) return msg::kImportTooLong;
          field += static_cast<char>(c);
          input_.advance();
        }
      }
      lastLine = line_;
      const int c = input_.at(0);
      if (c < 0) return {};
      if (c == ',') {
        input_.advance();
        continue;
      }
      if (const std::size_t length = lineEndAt(0); length > 0) {
        input_.advance(length);
        ++line_;
        return {};
      }
      return msg::kImportAfterQuote;
    }
  }

  // A record that cannot be registered. When it ran past its first line, the quote that opened
  // there is taken for a stray one: the first line is given up, and the lines after it are read
  // again on their own. Otherwise the rest of its line goes with it.
  void giveUp(ListRecord& record, std::string_view problem) {
    record.name.clear();
    record.address.clear();
    record.lastLine = record.line;
    record.problem = problem;
    if (firstLineEnd_ > 0) {
      record.problem = msg::kImportUnclosedQuote;
      input_.rewind(firstLineEnd_);
      line_ = record.line + 1;
      return;
    }
    if (line_ > record.line) return;  // its line end is read already
    for (int c = input_.at(0); c >= 0; c = input_.at(0)) {
      if (const std::size_t length = lineEndAt(0); length > 0) {
        input_.advance(length);
        ++line_;
        return;
      }
      input_.advance();
      input_.mark();  // what is skipped is not kept
    }
  }

  // The name, the entry and its kind in UTF-8, or why it is skipped (record.problem); false for
  // an empty line.
  bool readContent(Fields& fields, ListRecord& record) {
    std::vector<std::string>& texts = fields.texts;
    if (texts.size() == 1 && texts[0].empty() && !fields.quoted[0]) return false;
    auto skip = [&](std::string_view problem) {
      record.problem = problem;
      return true;
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::string& text = texts[i];
      if (fields.quoted[i] && text.starts_with('\'') && isFormulaLike(text)) text.erase(0, 1);
      if (text.find('\0') != std::string::npos) return skip(msg::kImportNul);
      if (encoding_ == ListEncoding::Cp932) {
        if (!isCp932(text)) return skip(msg::kImportNotCp932);
        text = Cp932Text::fromBytes(text).utf8();
      } else if (!isUtf8(text)) {
        return skip(encoding_ == ListEncoding::Utf8 ? msg::kImportNotUtf8 : msg::kImportNotUtf16);
      }
    }
    if (texts.size() > 2) {
      const std::string_view mark = trimBlanks(std::string_view(texts.back()));
      if (mark == msg::kPatternMark || mark == msg::kAddressMark) {
        record.kind = mark == msg::kPatternMark ? EntryKind::Pattern : EntryKind::Address;
        texts.pop_back();
      }
    }
    record.address = trimBlanks(std::string_view(texts.back()));
    if (texts.size() == 2) {
      record.name = texts[0];
    } else if (texts.size() > 2) {
      for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        if (fields.quoted[i]) return skip(msg::kImportFieldCount);
        record.name += (i > 0 ? "," : "") + texts[i];
      }
    }
    // A line break in an address comes only from a quote that runs on to the next line.
    if (record.address.find_first_of("\r\n") != std::string::npos) {
      return skip(msg::kImportUnclosedQuote);
    }
    if (record.address.find('@') == std::string::npos) return skip(msg::kImportNoAt);
    if (!isPattern(record.address)) {
      if (record.kind == EntryKind::Pattern) record.kind = EntryKind::ByText;
    } else if (record.kind != EntryKind::Address) {
      if (const std::optional<TooBroadPattern> broad = tooBroad(record.address)) {
        switch (broad->reason) {
          case TooBroadPattern::Reason::kEverySender:
            return skip(msg::kImportEverySender);
          case TooBroadPattern::Reason::kOpenDomain:
            return skip(msg::kImportOpenDomain);
          case TooBroadPattern::Reason::kPublicSuffix:
            return skip(msg::kImportPublicSuffix);
        }
      }
    }
    return true;
  }

  Input input_;
  ListEncoding encoding_;
  std::size_t line_ = 1;
  std::size_t firstLineEnd_ = 0;  // past the first line end inside a quoted field; 0: none
};

// A record skipped because its bytes are no text in the encoding read.
bool isUndecodable(std::string_view problem) {
  return problem == msg::kImportNotUtf8 || problem == msg::kImportNotUtf16 ||
         problem == msg::kImportNotCp932 || problem == msg::kImportNul;
}

ByteSource sourceOf(std::string_view bytes) {
  return [bytes](char* data, std::size_t size) mutable {
    const std::size_t n = std::min(size, bytes.size());
    std::copy_n(bytes.data(), n, data);
    bytes.remove_prefix(n);
    return n;
  };
}

// The file as it was when it was opened: what is written to it meanwhile is not read.
ByteSource sourceOf(InputFile& file) {
  return [&file, left = file.size()](char* data, std::size_t size) mutable {
    const std::size_t got = left > 0 ? file.read(data, std::min(size, left)) : 0;
    left -= got;
    return got;
  };
}

}  // namespace

std::string_view encodingName(ListEncoding encoding) {
  switch (encoding) {
    case ListEncoding::Utf8:
      return "UTF-8";
    case ListEncoding::Utf16Le:
      return "UTF-16LE";
    case ListEncoding::Utf16Be:
      return "UTF-16BE";
    case ListEncoding::Cp932:
      break;
  }
  return "CP932";
}

ListEncoding detectListEncoding(const ByteSource& source) {
  std::string block;
  readBlock(source, block);
  if (block.starts_with(kUtf8Mark)) return ListEncoding::Utf8;
  if (block.starts_with("\xFF\xFE")) return ListEncoding::Utf16Le;
  if (block.starts_with("\xFE\xFF")) return ListEncoding::Utf16Be;
  EncodingVotes votes;
  for (; !block.empty(); readBlock(source, block)) votes.scan(block);
  return votes.decide();
}

ListReading readAddressList(const ByteSource& source, ListEncoding encoding,
                            const std::function<void(const ListRecord& record)>& visit) {
  std::optional<Utf16Decoder> utf16;
  ByteSource text = source;
  if (encoding == ListEncoding::Utf16Le || encoding == ListEncoding::Utf16Be) {
    utf16.emplace(source, encoding == ListEncoding::Utf16Be);
    text = [&](char* data, std::size_t size) { return utf16->read(data, size); };
  }
  RecordReader reader(text, encoding);
  ListRecord record;
  while (reader.next(record)) visit(record);
  return reader.reading();
}

std::vector<ListRecord> readAddressList(std::string_view bytes,
                                        std::optional<ListEncoding> encoding) {
  std::vector<ListRecord> records;
  readAddressList(sourceOf(bytes), encoding ? *encoding : detectListEncoding(sourceOf(bytes)),
                  [&](const ListRecord& record) { records.push_back(record); });
  return records;
}

namespace {

// The encoding given, else the one the file's content tells.
ListEncoding encodingOf(const std::filesystem::path& file, std::optional<ListEncoding> given) {
  if (given) return *given;
  InputFile input(file);
  return detectListEncoding(sourceOf(input));
}

// Keeps a note for the report, up to kNotesShown of them; the others are only counted.
void addNote(ImportResult& result, const ImportNote& note) {
  if (result.notes.size() < kNotesShown) {
    result.notes.push_back(note);
  } else {
    ++result.notesLeftOut;
  }
}

// The message that tells the user what the import did, with its notes.
std::string importReport(const ImportResult& result) {
  std::string report =
      msg::imported(encodingName(result.encoding), result.added, result.updated, result.skipped);
  for (const ImportNote& shown : result.notes) {
    report += "\n" + (shown.reason.empty() ? msg::importAcrossLines(shown.line, shown.lastLine)
                                           : msg::importSkipped(shown.line, shown.reason));
  }
  if (result.notesLeftOut > 0) {
    report += "\n" + msg::importMoreLines(result.notesLeftOut, result.notes.size());
  }
  return report;
}

}  // namespace

ImportResult importAddresses(Store& store, Prompter& prompter, const std::filesystem::path& file,
                             std::optional<ListEncoding> encoding,
                             const std::function<bool()>& stopAsked) {
  ImportResult result;
  result.encoding = encodingOf(file, encoding);
  auto note = [&](const ImportNote& note) { addNote(result, note); };
  InputFile input(file);
  Store::Transaction batch(store);
  std::size_t undecodable = 0;
  const ListReading reading =
      readAddressList(sourceOf(input), result.encoding, [&](const ListRecord& record) {
        // The batch is rolled back.
        if (stopAsked && stopAsked()) throw Stopped();
        stopIfRequested();
        if (!record.problem.empty()) {
          ++result.skipped;
          if (isUndecodable(record.problem)) ++undecodable;
          note({record.line, record.lastLine, record.problem});
          return;
        }
        if (registerEntry(store, record.address, record.name, record.kind) == Registration::Added) {
          ++result.added;
        } else {
          ++result.updated;
        }
        if (record.lastLine > record.line) note({record.line, record.lastLine, {}});
      });
  // A file that is no text registers nothing: what it gave is rolled back.
  if (reading.controlBytes) throw Error(msg::importNotText(file.string()));
  if (undecodable > kUndecodableLinesAllowed && undecodable * 100 > reading.lines) {
    throw Error(msg::importUndecodable(file.string(), encodingName(result.encoding), undecodable));
  }
  // The last point where a stop registers nothing; once committed, the import has finished.
  if (stopAsked && stopAsked()) throw Stopped();
  stopIfRequested();
  batch.commit();
  prompter.inform(importReport(result));
  return result;
}

}  // namespace noctaris
