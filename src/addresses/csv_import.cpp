#include "addresses/csv_import.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "addresses/address_list.h"
#include "common/messages.h"
#include "common/text.h"
#include "mailbox/ansi_text.h"
#include "mailbox/lines.h"

namespace noctaris {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One record as it stands in the file: its fields' bytes, unquoted. None of the bytes that
// matter here (quote, comma, CR, LF, apostrophe) is ever the second byte of a CP932 character,
// so the file is read byte by byte in either encoding.
struct Record {
  std::size_t line = 0;
  std::vector<std::string> fields;
  std::vector<bool> quoted;
  std::string_view problem;  // why it cannot be read; empty when it can
};

class CsvReader {
 public:
  explicit CsvReader(std::string_view bytes) : bytes_(bytes) {}

  bool next(Record& record) {
    if (pos_ >= bytes_.size()) return false;
    record = Record{line_, {}, {}, {}};
    const std::size_t start = pos_;
    while (true) {
      std::string& field = record.fields.emplace_back();
      const bool quoted = pos_ < bytes_.size() && bytes_[pos_] == '"';
      record.quoted.push_back(quoted);
      if (quoted && !readQuoted(field)) {
        // Never closed: only the record's first line is given up.
        pos_ = start;
        line_ = record.line;
        skipLine();
        record.problem = msg::kImportUnclosedQuote;
        return true;
      }
      if (!quoted) {
        const std::size_t end = std::min(bytes_.find_first_of(",\r\n", pos_), bytes_.size());
        field = bytes_.substr(pos_, end - pos_);
        pos_ = end;
      }
      if (pos_ >= bytes_.size()) return true;
      if (bytes_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (skipLineEnd()) return true;
      record.problem = msg::kImportAfterQuote;
      skipLine();
      return true;
    }
  }

 private:
  // The length of the line end at pos: CR LF, CR or LF; 0 when there is none.
  std::size_t lineEndAt(std::size_t pos) const {
    if (pos >= bytes_.size()) return 0;
    if (bytes_[pos] == '\n') return 1;
    if (bytes_[pos] != '\r') return 0;
    return pos + 1 < bytes_.size() && bytes_[pos + 1] == '\n' ? 2 : 1;
  }

  bool skipLineEnd() {
    const std::size_t length = lineEndAt(pos_);
    if (length == 0) return false;
    pos_ += length;
    ++line_;
    return true;
  }

  void skipLine() {
    while (pos_ < bytes_.size() && !skipLineEnd()) ++pos_;
  }

  // A quoted field from its opening quote on; false when it is never closed.
  bool readQuoted(std::string& field) {
    for (++pos_; pos_ < bytes_.size();) {
      if (bytes_[pos_] == '"') {
        if (bytes_.substr(pos_, 2) != "\"\"") {
          ++pos_;
          return true;
        }
        field += '"';
        pos_ += 2;
      } else if (const std::size_t length = lineEndAt(pos_); length > 0) {
        field.append(bytes_.substr(pos_, length));
        pos_ += length;
        ++line_;
      } else {
        field += bytes_[pos_++];
      }
    }
    return false;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// The name and the address of a record in UTF-8, or why it is skipped; none for an empty line.
std::optional<ListRecord> listRecordOf(Record& record, bool utf8) {
  ListRecord out{record.line, {}, {}, record.problem};
  if (!out.problem.empty()) return out;
  std::vector<std::string>& fields = record.fields;
  if (fields.size() == 1 && fields[0].empty() && !record.quoted[0]) return std::nullopt;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (record.quoted[i] && fields[i].starts_with('\'') && isFormulaLike(fields[i])) {
      fields[i].erase(0, 1);
    }
    if (utf8 && !isUtf8(fields[i])) {
      out.problem = msg::kImportNotUtf8;
      return out;
    }
    if (!utf8) fields[i] = AnsiText::fromBytes(fields[i]).utf8();
  }
  out.address = trimBlanks(std::string_view(fields.back()));
  if (fields.size() == 2) {
    out.name = fields[0];
  } else if (fields.size() > 2) {
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
      if (record.quoted[i]) {
        out.problem = msg::kImportFieldCount;
        return out;
      }
      out.name += (i > 0 ? "," : "") + fields[i];
    }
  }
  if (out.address.find('@') == std::string::npos) out.problem = msg::kImportNoAt;
  return out;
}

}  // namespace

std::vector<ListRecord> readAddressList(std::string_view bytes) {
  const bool marked = bytes.starts_with(kByteOrderMark);
  if (marked) bytes.remove_prefix(kByteOrderMark.size());
  const bool utf8 = marked || isUtf8(bytes);
  std::vector<ListRecord> records;
  CsvReader reader(bytes);
  Record record;
  while (reader.next(record)) {
    if (std::optional<ListRecord> read = listRecordOf(record, utf8)) {
      records.push_back(std::move(*read));
    }
  }
  return records;
}

ImportResult importAddresses(Store& store, Prompter& prompter, const std::filesystem::path& file) {
  const std::vector<ListRecord> records = readAddressList(readFileBytes(file));
  ImportResult result;
  Store::Transaction batch(store);
  for (const ListRecord& record : records) {
    if (!record.problem.empty()) {
      result.skipped.push_back({record.line, std::string(record.problem)});
    } else if (registerEntry(store, record.address, record.name) == Registration::Added) {
      ++result.added;
    } else {
      ++result.updated;
    }
  }
  batch.commit();

  std::string report = msg::imported(result.added, result.updated, result.skipped.size());
  for (const SkippedLine& skipped : result.skipped) {
    report += "\n" + msg::importSkipped(skipped.line, skipped.reason);
  }
  prompter.inform(report);
  return result;
}

}  // namespace noctaris
