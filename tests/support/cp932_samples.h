#pragma once

#include <string>

// CP932 bytes that the mailbox tests use. Hex escapes are closed by splitting the literal
// ("\x82\xA0" "a").
namespace noctaris::test::cp932_samples {

inline const std::string kA = "\x82\xA0";          // あ
inline const std::string kI = "\x82\xA2";          // い
inline const std::string kU = "\x82\xA4";          // う
inline const std::string kNecRoman1 = "\x87\x54";  // Ⅰ, NEC special character
inline const std::string kIbmRoman1 = "\xFA\x4A";  // Ⅰ, IBM extension: the same character
inline const std::string kSmallE = "\x83\x46";     // ェ: its trail byte is the letter F
inline const std::string kHalfwidthA = "\xB1";     // ｱ

}  // namespace noctaris::test::cp932_samples
