#include "mailbox/mime_words.h"

#include <optional>
#include <vector>

#include "common/iconv_converter.h"
#include "common/text.h"

namespace noctaris {

namespace {

// The converter that reads ISO-2022-JP: its JIS codes are turned into CP932 first.
constexpr std::string_view kJis = "ISO-2022-JP";

// One encoded word: the text as it stands, the converter of its character set and its bytes.
struct EncodedWord {
  std::string_view text;
  std::string charset;
  std::string bytes;
};

// The converter for a MIME character set name. The Japanese sets are read as Windows writes
// them; any other name goes to iconv as it is, being letters, digits, "-" and "_" only.
std::string converterOf(std::string_view name) {
  const std::string charset = foldAscii(name);
  struct Alias {
    std::string_view converter;
    std::vector<std::string_view> names;
  };
  static const std::vector<Alias> kAliases = {
      {kJis, {"iso-2022-jp", "csiso2022jp"}},
      {"CP932",
       {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis", "windows-31j",
        "cswindows31j", "cp932", "ms932", "x-ms-cp932"}},
      {"EUC-JP-MS", {"euc-jp", "x-euc-jp", "eucjp", "cseucpkdfmtjapanese", "eucjp-ms"}},
  };
  for (const Alias& alias : kAliases) {
    for (std::string_view known : alias.names) {
      if (charset == known) return std::string(alias.converter);
    }
  }
  return charset;
}

bool isCharsetChar(char c) {
  return isAsciiAlnum(c) || c == '-' || c == '_' || c == '*';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> decodeQ(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += ' ';
    } else if (text[i] != '=') {
      out += text[i];
    } else if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Base64; the padding may be missing.
std::optional<std::string> decodeB(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6 | static_cast<unsigned>(value)) & 0xFFFFFF;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  if (count >= 6) return std::nullopt;  // a single character left over holds no byte
  return out;
}

// The encoded word that starts at text[at] ("=?"), when it is one and its B or Q encoding
// decodes.
std::optional<EncodedWord> wordAt(std::string_view text, std::size_t at) {
  std::size_t i = at + 2;
  const std::size_t charsetFrom = i;
  while (i < text.size() && isCharsetChar(text[i])) ++i;
  if (i + 2 >= text.size() || text[i] != '?' || text[i + 2] != '?') {
    return std::nullopt;
  }
  // A language may follow the character set's name after a "*".
  const std::string_view charset = text.substr(charsetFrom, i - charsetFrom);
  const std::string_view name = charset.substr(0, charset.find('*'));
  if (name.empty()) return std::nullopt;
  const char encoding = foldAscii(text[i + 1]);
  i += 3;
  const std::size_t from = i;
  while (i < text.size() && text[i] > ' ' && text[i] < 0x7F && text[i] != '?') ++i;
  if (i + 1 >= text.size() || text[i] != '?' || text[i + 1] != '=') return std::nullopt;
  const std::string_view encoded = text.substr(from, i - from);
  std::optional<std::string> bytes = encoding == 'b'   ? decodeB(encoded)
                                     : encoding == 'q' ? decodeQ(encoded)
                                                       : std::nullopt;
  if (!bytes) return std::nullopt;
  return EncodedWord{text.substr(at, i + 2 - at), converterOf(name), std::move(*bytes)};
}

// A byte that no CP932 text holds: where ISO-2022-JP bytes that belong nowhere stood.
constexpr char kNoCharacter = '\xFF';

// ISO-2022-JP as CP932 bytes: the JIS X 0208 codes (NEC's row 13 and IBM's rows 89 to 92
// included, which Windows writes) become Shift_JIS codes, half-width katakana single bytes.
// None for an escape sequence of another set, or bytes that do not belong where they stand;
// when lossy, each such byte becomes kNoCharacter instead and the rest is read on.
std::optional<std::string> jisToCp932(std::string_view jis, bool lossy = false) {
  enum class Set { Ascii, Kanji, Katakana } set = Set::Ascii;
  std::string out;
  for (std::size_t i = 0; i < jis.size();) {
    const auto b = static_cast<unsigned char>(jis[i]);
    bool belongs = true;
    if (b == 0x1B) {
      const std::string_view escape = jis.substr(i, 3);
      if (escape == "\x1B(B" || escape == "\x1B(J") {
        set = Set::Ascii;
      } else if (escape == "\x1B$B" || escape == "\x1B$@") {
        set = Set::Kanji;
      } else if (escape == "\x1B(I") {
        set = Set::Katakana;
      } else if (escape == "\x1B&@") {
        // announces the 1990 edition of JIS X 0208; its escape sequence follows
      } else {
        belongs = false;
      }
      if (belongs) i += 3;
    } else if (b >= 0x80 || (set != Set::Ascii && (b < 0x21 || b > 0x7E))) {
      // A line end inside a kanji run: the writer forgot to shift back, as some do.
      if (lossy && (b == '\r' || b == '\n')) {
        set = Set::Ascii;
        continue;
      }
      belongs = false;
    } else if (set == Set::Ascii) {
      out += static_cast<char>(b);
      ++i;
    } else if (set == Set::Katakana) {
      belongs = b <= 0x5F;
      if (belongs) {
        out += static_cast<char>(b + 0x80);
        ++i;
      }
    } else {
      const auto t = i + 1 < jis.size() ? static_cast<unsigned char>(jis[i + 1]) : 0;
      belongs = t >= 0x21 && t <= 0x7E;
      if (belongs) {
        out += static_cast<char>(((b + 1) >> 1) + (b <= 0x5E ? 0x70 : 0xB0));
        out += static_cast<char>(t + ((b & 1) ? (t >= 0x60 ? 0x20 : 0x1F) : 0x7E));
        i += 2;
      }
    }
    if (belongs) continue;
    if (!lossy) return std::nullopt;
    out += kNoCharacter;
    ++i;
  }
  return out;
}

// The bytes as UTF-8 through iconv; none when the converter is unknown or the bytes are no text
// of its set.
std::optional<std::string> toUtf8Through(const std::string& converter, std::string_view bytes) {
  std::optional<IconvConverter> toUtf8 = IconvConverter::tryOpen("UTF-8", converter.c_str());
  std::string out;
  if (!toUtf8 || !toUtf8->convert(bytes, out)) return std::nullopt;
  return out;
}

// Characters that would steer a display rather than show: C0, DEL, C1 and the bidirectional
// overrides and isolates.
bool steers(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The text that the bytes of encoded words of one character set give; none when they do not
// decode.
std::optional<std::string> decodeBytes(const std::string& converter, std::string_view bytes,
                                       bool keepControls) {
  std::optional<std::string> text;
  if (converter == kJis) {
    if (std::optional<std::string> cp932 = jisToCp932(bytes)) text = toUtf8Through("CP932", *cp932);
  } else {
    text = toUtf8Through(converter, bytes);
  }
  if (!text) return std::nullopt;
  for (char32_t c : toU32(*text)) {
    if (!keepControls && steers(c)) return std::nullopt;
  }
  return text;
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// Appends a run of encoded words with the blanks between them (gaps[k] after words[k]). Words of
// one character set are decoded together, so that a character split between two words still
// reads; when that fails, each word on its own. The blanks between two decoded words go.
void appendRun(std::vector<EncodedWord>& words, std::vector<std::string_view>& gaps,
               std::string& out, bool keepControls) {
  std::vector<std::optional<std::string>> shown(words.size());
  for (std::size_t first = 0, end = 0; first < words.size(); first = end) {
    std::string joined;
    for (end = first; end < words.size() && words[end].charset == words[first].charset; ++end) {
      joined += words[end].bytes;
    }
    if (std::optional<std::string> text = decodeBytes(words[first].charset, joined, keepControls)) {
      shown[first] = std::move(text);
      for (std::size_t k = first + 1; k < end; ++k) shown[k] = std::string();
      continue;
    }
    for (std::size_t k = first; k < end; ++k) {
      shown[k] = decodeBytes(words[k].charset, words[k].bytes, keepControls);
    }
  }
  for (std::size_t k = 0; k < words.size(); ++k) {
    out += shown[k] ? *shown[k] : std::string(words[k].text);
    if (k + 1 < words.size() && (!shown[k] || !shown[k + 1])) out += gaps[k];
  }
  words.clear();
  gaps.clear();
}

}  // namespace

std::string iso2022JpToUtf8(std::string_view bytes) {
  const std::string cp932 = *jisToCp932(bytes, true);
  std::optional<IconvConverter> toUtf8 = IconvConverter::tryOpen("UTF-8", "CP932");
  if (!toUtf8) return {};
  std::string text;
  std::string_view rest(cp932);
  while (!rest.empty()) {
    bool rejected = false;
    std::string part;
    const std::size_t taken = toUtf8->convertSome(rest, part, rejected);
    text += part;
    rest.remove_prefix(taken);
    if (!rejected) break;
    text += "\uFFFD";
    rest.remove_prefix(1);
  }
  return text;
}

std::string decodeMimeWords(std::string_view text, bool keepControls) {
  std::string out;
  std::vector<EncodedWord> run;
  std::vector<std::string_view> gaps;
  std::size_t plainFrom = 0;  // the text from here on is in neither out nor run
  for (std::size_t at = text.find("=?"); at != std::string_view::npos; at = text.find("=?", at)) {
    std::optional<EncodedWord> word = wordAt(text, at);
    if (!word) {
      ++at;
      continue;
    }
    const std::string_view before = text.substr(plainFrom, at - plainFrom);
    if (!run.empty() && isBlank(before)) {
      gaps.push_back(before);
    } else {
      appendRun(run, gaps, out, keepControls);
      out += before;
    }
    at += word->text.size();
    plainFrom = at;
    run.push_back(std::move(*word));
  }
  appendRun(run, gaps, out, keepControls);
  out += text.substr(plainFrom);
  return out;
}

}  // namespace noctaris
