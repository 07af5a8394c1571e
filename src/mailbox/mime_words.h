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
// is always the text as read. keepControls decodes words with control characters too, for a
// caller that escapes them itself (the preview).
std::string decodeMimeWords(std::string_view text, bool keepControls = false);

// ISO-2022-JP as mail software reads it: as its Windows superset, with NEC's row 13 (①, ㈱) and
// IBM's extensions, and half-width katakana. A byte that belongs to no character (an escape
// sequence of another set, a byte outside the set) becomes U+FFFD and the rest is read on; a line
// end shifts back to ASCII, as a writer that forgot to should have.
std::string iso2022JpToUtf8(std::string_view bytes);

}  // namespace noctaris
