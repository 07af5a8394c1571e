#include "cli/terminal_text.h"

#include "common/text.h"

namespace noctaris {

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
    if (length > 1 && !c1) {
      i += length;
      continue;
    }
    out.append(text, run, i - run);
    if (c1) {  // U+0080 to U+009F
      escapeByte(b);
      escapeByte(static_cast<unsigned char>(text[i + 1]));
      i += 2;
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
