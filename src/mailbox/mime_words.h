#pragma once

#include <string>
#include <string_view>

namespace noctaris {

// A header text (UTF-8) as a person reads it: its MIME encoded words ("=?charset?B?...?=" and
// "=?charset?Q?...?=") decoded. Encoded words next to each other, with only blanks or tabs
// between them, are joined and the blanks dropped; a word that does not decode (an unknown
// character set, bytes that are no text of it, a control character in what it gives) is shown
// as it stands. ISO-2022-JP, Shift_JIS and EUC-JP are read with the Windows extensions (①, ㈱);
// other character sets through iconv. For display only: what the system decides and registers
// is always the text as read.
std::string decodeMimeWords(std::string_view text);

}  // namespace noctaris
