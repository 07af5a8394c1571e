#include "mailbox/preview.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/iconv_converter.h"
#include "common/messages.h"
#include "common/text.h"
#include "files/descriptors.h"
#include "mailbox/mime_words.h"

namespace noctaris {

namespace {

// GMime's objects, released with their owner.
template <typename T>
class Owned {
 public:
  explicit Owned(T* object) : object_(object) {}
  ~Owned() {
    if (object_) g_object_unref(object_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* get() const { return object_; }

 private:
  T* object_;
};

class ParserOptions {
 public:
  ParserOptions() : options_(g_mime_parser_options_new()) {
    // Raw 8-bit header text is taken as UTF-8, else as the Japanese Windows code page.
    static const char* charsets[] = {"UTF-8", "CP932", nullptr};
    g_mime_parser_options_set_fallback_charsets(options_, charsets);
    g_mime_parser_options_set_rfc2047_compliance_mode(options_, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options_, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options_, GMIME_RFC_COMPLIANCE_LOOSE);
  }
  ~ParserOptions() { g_mime_parser_options_free(options_); }
  ParserOptions(const ParserOptions&) = delete;
  ParserOptions& operator=(const ParserOptions&) = delete;
  GMimeParserOptions* get() const { return options_; }

 private:
  GMimeParserOptions* options_;
};

void initGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Characters that change the order in which the text around them is shown.
bool reordersText(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The UTF-8 text of bytes in a charset; bytes that do not convert become U+FFFD.
std::string convertLossy(std::string_view bytes, const char* charset) {
  std::optional<IconvConverter> converter = IconvConverter::tryOpen("UTF-8", charset);
  if (!converter) return {};
  std::string text;
  while (!bytes.empty()) {
    bool rejected = false;
    std::string part;
    const std::size_t taken = converter->convertSome(bytes, part, rejected);
    text += part;
    bytes.remove_prefix(taken);
    if (!rejected) break;  // done, or an incomplete character at the end
    text += "\uFFFD";
    bytes.remove_prefix(1);
  }
  return text;
}

// The name iconv knows a mail's charset by; the Windows code pages for the Japanese sets that
// mail writes with their characters.
std::string iconvNameOf(std::string_view charset) {
  const std::string folded = foldAscii(charset);
  if (folded == "shift_jis" || folded == "shift-jis" || folded == "x-sjis" || folded == "sjis" ||
      folded == "windows-31j" || folded == "cp932") {
    return "CP932";
  }
  if (folded == "iso-2022-jp" || folded == "csiso2022jp") return "ISO-2022-JP";
  if (folded == "euc-jp" || folded == "x-euc-jp") return "EUC-JP-MS";
  return g_mime_charset_iconv_name(std::string(charset).c_str());
}

bool hasIso2022Shift(std::string_view bytes) {
  return bytes.find("\x1b$B") != std::string_view::npos ||
         bytes.find("\x1b$@") != std::string_view::npos;
}

// Text whose charset is not named (or is ASCII): UTF-8 when it is, ISO-2022-JP (its Windows
// superset, as the junk list reads it) when it shifts to it, else the Japanese Windows code page.
std::string guessedUtf8(std::string_view bytes) {
  if (hasIso2022Shift(bytes)) return iso2022JpToUtf8(bytes);
  if (isUtf8(bytes)) return std::string(bytes);
  return convertLossy(bytes, "CP932");
}

std::string utf8Of(std::string_view bytes, const char* charset) {
  if (!charset || foldAscii(charset) == "us-ascii") return guessedUtf8(bytes);
  const std::string name = iconvNameOf(charset);
  if (name == "ISO-2022-JP") return iso2022JpToUtf8(bytes);
  if (!IconvConverter::tryOpen("UTF-8", name.c_str())) return guessedUtf8(bytes);
  return convertLossy(bytes, name.c_str());
}

// A header field's text as the junk list shows a From text: the raw value unfolded, raw 8-bit
// or ISO-2022-JP text read as guessedUtf8 does, then its encoded words decoded, so that
// ISO-2022-JP is read as its Windows superset wherever it stands.
std::string headerText(GMimeObject* object, const char* name) {
  GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
  const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
  if (!raw) return {};
  std::string unfolded;
  for (const char* c = raw; *c; ++c) {
    if (*c != '\r' && *c != '\n') unfolded += *c;
  }
  const std::string text = decodeMimeWords(guessedUtf8(unfolded), true);
  return previewText(trimBlanks(std::string_view(text)), false);
}

// The first part of a type text/subtype that is no attachment, depth first; none when there is
// none. An attached mail (message/rfc822) is not looked into.
GMimePart* firstTextPart(GMimeObject* object, const char* subtype, int depth = 0) {
  if (!object || depth > 64) return nullptr;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      GMimeObject* child = g_mime_multipart_get_part(multipart, i);
      if (GMimePart* found = firstTextPart(child, subtype, depth + 1)) return found;
    }
    return nullptr;
  }
  if (!GMIME_IS_PART(object)) return nullptr;
  GMimePart* part = GMIME_PART(object);
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!type || !g_mime_content_type_is_type(type, "text", subtype)) return nullptr;
  return g_mime_part_is_attachment(part) ? nullptr : part;
}

// The content of a part, decoded from its transfer encoding, at most limit bytes.
std::string decodedContent(GMimePart* part, std::size_t limit) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  Owned<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, out.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data),
                     std::min<std::size_t>(bytes->len, limit));
}

struct Body {
  std::string text;  // UTF-8
  bool cut = false;
};

// The text of the first text part: plain text first, else HTML reduced to text. A multipart
// whose boundary never appears holds its whole content in its prologue, shown as plain text.
std::optional<Body> bodyOf(GMimeMessage* message) {
  GMimeObject* top = g_mime_message_get_mime_part(message);
  GMimePart* part = firstTextPart(top, "plain");
  const bool html = !part;
  if (!part) part = firstTextPart(top, "html");
  if (!part) {
    if (!top || !GMIME_IS_MULTIPART(top)) return std::nullopt;
    GMimeMultipart* multipart = GMIME_MULTIPART(top);
    const char* prologue = g_mime_multipart_get_prologue(multipart);
    if (g_mime_multipart_get_count(multipart) > 0 || !prologue) return std::nullopt;
    const std::string_view bytes(prologue);
    return Body{guessedUtf8(bytes.substr(0, kPreviewTextLimit)), bytes.size() > kPreviewTextLimit};
  }
  const std::string bytes = decodedContent(part, kPreviewTextLimit + 1);
  Body body{utf8Of(std::string_view(bytes).substr(0, kPreviewTextLimit),
                   g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset")),
            bytes.size() > kPreviewTextLimit};
  if (html) body.text = htmlToText(body.text);
  return body;
}

// The first kPreviewLines lines of a text, without line ends at its end; cut tells whether more
// followed.
std::string firstLines(std::string_view text, bool& cut) {
  std::string lines;
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size() && count < kPreviewLines) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.append(line);
    lines += '\n';
    ++count;
    at = end + 1;
  }
  if (at < text.size() && text.find_first_not_of(" \t\r\n", at) != std::string_view::npos) {
    cut = true;
  }
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == ' ')) lines.pop_back();
  return lines;
}

// HTML: the element names whose start or end ends a line of text.
bool endsLine(std::string_view name) {
  static constexpr std::array<std::string_view, 20> kBlocks = {
      "br", "p",  "div", "tr", "li",    "h1",  "h2",    "h3",         "h4", "h5",
      "h6", "hr", "ul",  "ol", "table", "pre", "title", "blockquote", "dt", "dd"};
  return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

// A character reference at text[at] ("&amp;", "&#x41;"): its text and its length; none when it
// is none that is known.
std::optional<std::pair<std::string, std::size_t>> characterReference(std::string_view text,
                                                                      std::size_t at) {
  const std::size_t semicolon = text.find(';', at);
  if (semicolon == std::string_view::npos || semicolon - at > 10) return std::nullopt;
  const std::string_view name = text.substr(at + 1, semicolon - at - 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed = {
      {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}}};
  for (const auto& [entity, value] : kNamed) {
    if (name == entity) return std::pair{std::string(value), semicolon - at + 1};
  }
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  std::uint32_t code = 0;
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    const int digit = c >= '0' && c <= '9'          ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
    if (digit < 0) return std::nullopt;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    if (code > 0x10FFFF) return std::nullopt;
  }
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  std::string value;
  appendUtf8(value, static_cast<char32_t>(code));
  return std::pair{value, semicolon - at + 1};
}

// Where the element that a start tag opens ends ("</script"), for the elements whose content is
// no text; at the start tag's end for the others.
std::size_t skipContent(std::string_view html, std::string_view name, std::size_t after) {
  if (name != "script" && name != "style" && name != "head") return after;
  const std::string lower = foldAscii(html.substr(after));
  const std::size_t end = lower.find("</" + std::string(name));
  if (end == std::string::npos) return html.size();
  const std::size_t close = html.find('>', after + end);
  return close == std::string_view::npos ? html.size() : close + 1;
}

// Lines trimmed of blanks, and no more than one empty line in a row.
std::string tidyLines(std::string_view text) {
  std::string out;
  bool empty = true;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimBlanks(text.substr(at, end - at));
    if (!line.empty() || !empty) {
      out.append(line);
      out += '\n';
    }
    empty = line.empty();
    at = end + 1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::string htmlToText(std::string_view html) {
  std::string text;
  bool blank = false;  // white space seen since the last character
  std::size_t at = 0;
  while (at < html.size()) {
    const char c = html[at];
    if (c == '<') {
      if (html.substr(at, 4) == "<!--") {
        const std::size_t end = html.find("-->", at + 4);
        at = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      const std::size_t end = html.find('>', at);
      if (end == std::string_view::npos) break;
      std::size_t nameAt = at + 1;
      if (nameAt < end && html[nameAt] == '/') ++nameAt;
      std::size_t nameEnd = nameAt;
      while (nameEnd < end && std::isalnum(static_cast<unsigned char>(html[nameEnd]))) ++nameEnd;
      const std::string name = foldAscii(html.substr(nameAt, nameEnd - nameAt));
      if (endsLine(name)) {
        text += '\n';
        blank = false;
      } else if (name == "td" || name == "th") {
        blank = true;
      }
      at = html[at + 1] == '/' ? end + 1 : skipContent(html, name, end + 1);
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      blank = true;
      ++at;
      continue;
    }
    if (blank && !text.empty() && text.back() != '\n') text += ' ';
    blank = false;
    if (c == '&') {
      if (auto reference = characterReference(html, at)) {
        text += reference->first;
        at += reference->second;
        continue;
      }
    }
    text += c;
    ++at;
  }
  return tidyLines(text);
}

std::string previewText(std::string_view utf8, bool keepLines) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::size_t length = utf8Length(utf8, at);
    if (length == 0) {
      out += "\uFFFD";
      ++at;
      continue;
    }
    const std::u32string c32 = toU32(utf8.substr(at, length));
    const char32_t c = c32.empty() ? 0xFFFD : c32[0];
    if (keepLines && (c == '\n' || c == '\t')) {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      appendHex(out, "\\x", c, 2);
    } else if (reordersText(c)) {
      appendHex(out, "<U+", c, 4);
      out += '>';
    } else {
      out.append(utf8.substr(at, length));
    }
    at += length;
  }
  return out;
}

MailPreview previewOfBytes(std::string_view mail) {
  initGMime();
  MailPreview preview;
  preview.bytesRead = mail.size();
  Owned<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(mail.data(), static_cast<std::size_t>(mail.size())));
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  ParserOptions options;
  Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
  if (!message.get()) return preview;
  GMimeObject* head = GMIME_OBJECT(message.get());
  preview.date = headerText(head, "Date");
  preview.from = headerText(head, "From");
  preview.to = headerText(head, "To");
  preview.subject = headerText(head, "Subject");
  if (std::optional<Body> body = bodyOf(message.get())) {
    preview.hasText = true;
    preview.bodyCut = body->cut;
    preview.body = previewText(firstLines(body->text, preview.bodyCut), true);
  }
  return preview;
}

std::string previewReport(const MailPreview& preview) {
  std::string report;
  report.append(msg::kPreviewDate).append(preview.date).append("\n");
  report.append(msg::kPreviewFrom).append(preview.from).append("\n");
  report.append(msg::kPreviewTo).append(preview.to).append("\n");
  report.append(msg::kPreviewSubject).append(preview.subject).append("\n\n");
  report.append(preview.hasText ? std::string_view(preview.body) : msg::kPreviewNoText);
  report += '\n';
  if (preview.bodyCut) report.append(msg::kPreviewMore).append("\n");
  return report;
}

MailPreview previewOfFile(const std::filesystem::path& mailFile) {
  InputFile file(mailFile, /*followLinks=*/false);
  std::string bytes(std::min(file.size(), kPreviewReadLimit), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t read = file.read(bytes.data() + got, bytes.size() - got);
    if (read == 0) break;
    got += read;
  }
  bytes.resize(got);
  return previewOfBytes(bytes);
}

}  // namespace noctaris
