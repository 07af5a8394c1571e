#pragma once

#include <string>
#include <string_view>

namespace noctaris {

// A text as noctaris-cli prints it. The backslash and every control character (C0, DEL, C1) are
// written as C-style escapes: \\, \t, \r, \n, and \xHH for the others and for every byte that is
// not UTF-8 (a C1 character is two UTF-8 bytes: \xc2\x9b), and so is each bidirectional control
// (U+202A to U+202E, U+2066 to U+2069, U+200E, U+200F, U+061C: \xe2\x80\xae). Nothing from a mail
// can then steer the terminal, and each output line holds exactly its fields. A message keeps its
// line feeds as line breaks.
enum class LineFeeds { Escape, Keep };
std::string terminalText(std::string_view text, LineFeeds lineFeeds = LineFeeds::Escape);
void appendTerminalText(std::string& out, std::string_view text,
                        LineFeeds lineFeeds = LineFeeds::Escape);

}  // namespace noctaris
