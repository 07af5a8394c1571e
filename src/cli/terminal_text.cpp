#include "cli/terminal_text.h"

#include "common/text.h"

namespace noctaris {

namespace {

// The characters that reorder what a terminal shows (the bidirectional embeddings, overrides and
// isolates, the marks LRM, RLM and ALM): a sender could make an address read as another with them.
bool isBidiControl(std::string_view text, std::size_t i, std::size_t length) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (length == 2) return at(0) == 0xD8 && at(1) == 0x9C;  // U+061C
  if (length != 3 || at(0) != 0xE2) return false;
  const unsigned char second = at(1);
  const unsigned char third = at(2);
  return (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

}  // namespace

void appendTerminalText(std::string& out, std::string_view text, LineFeeds lineFeeds) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  auto escapeByte = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  // Runs of characters that are written as they are go out in one piece.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      ++i;
      continue;
    }
    const std::size_t length = b < 0x80 ? 1 : utf8Length(text, i);
    const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    const bool escaped = c1 || (length > 1 && isBidiControl(text, i, length));
    if (length > 1 && !escaped) {
      i += length;
      continue;
    }
    out.append(text, run, i - run);
    if (escaped) {  // U+0080 to U+009F, or a bidirectional control: each byte
      for (std::size_t k = 0; k < length; ++k) escapeByte(static_cast<unsigned char>(text[i + k]));
      i += length;
    } else {
      ++i;
      switch (b) {
        case '\\':
          out += "\\\\";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\n':
          out += lineFeeds == LineFeeds::Keep ? "\n" : "\\n";
          break;
        default:
          escapeByte(b);  // C0, DEL, or a byte that is not UTF-8
      }
    }
    run = i;
  }
  out.append(text, run, text.size() - run);
}

std::string terminalText(std::string_view text, LineFeeds lineFeeds) {
  std::string out;
  appendTerminalText(out, text, lineFeeds);
  return out;
}

}  // namespace noctaris
