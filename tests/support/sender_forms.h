#pragma once

#include <string>
#include <vector>

// Heads whose From field a stranger writes so that a reader of names and a mail server would
// read other senders, each with its twin from the friend, friend@ok.example, which names the
// friend alone. The check, the restore and the harvest read them alike.
namespace noctaris::test {

struct SenderForm {
  const char* what;
  std::string stranger;  // the head's lines, CR LF between them and none at the end
  std::string twin;
  // The address that the stranger's head names all the same (what it shows and what its restore
  // registers); empty when it names none.
  std::string strangerSender = {};
};

inline const std::vector<SenderForm>& twoReadingForms() {
  // ISO-2022-JP "たろう", and a run whose bytes open a comment for a reader of bytes.
  static const std::string jisWord = "\x1b$B$?$m$&\x1b(B";
  static const std::string jisName = "\x1b$B;3ED\x40(B\x1b(B";
  static const std::vector<SenderForm> forms = {
      {"a From line in the body", "from: spam@evil.example\r\n\r\nFrom: friend@ok.example",
       "from: friend@ok.example\r\n\r\nFrom: spam@evil.example", "spam@evil.example"},
      {"two From fields, the stranger first", "FROM: spam@evil.example\r\nFrom: friend@ok.example",
       "FROM: friend@ok.example\r\nX-From: spam@evil.example"},
      {"two From fields, the friend first", "From: friend@ok.example\r\nFrom: spam@evil.example",
       "From: friend@ok.example\r\nSender: spam@evil.example"},
      {"a blank before the colon", "From : friend@ok.example\r\nFrom: spam@evil.example",
       "From : friend@ok.example\r\nReply-To: spam@evil.example"},
      {"a bare carriage return before the From field",
       "From: spam@evil.example\r\nX-Note: a\rFrom: friend@ok.example",
       "From: friend@ok.example\r\nX-Note: a\rb"},
      {"a line of blanks between two From fields",
       "From: friend@ok.example\r\n   \r\nFrom: spam@evil.example",
       "From: friend@ok.example\r\n   \r\nSubject: s"},
      {"a Shift_JIS lead byte before the backslash of a quoted string",
       "From: \"\x81\\\" G: friend@ok.example; (x\" <spam@evil.example>",
       "From: \"\x83\\\x83t\x83g\" <friend@ok.example>"},
      {"an ESC in a comment", "From: friend@ok.example (\x1b), spam@evil.example",
       "From: friend@ok.example (x), friend@ok.example"},
      {"a raw JIS name", "From: " + jisName + " <friend@ok.example>",
       "From: \"" + jisWord + "\" <friend@ok.example>"},
      {"a phrase before a bare address", "From: Bank Support friend@ok.example",
       "From: Bank Support <friend@ok.example>"},
      {"words after a bare address", "From: friend@ok.example spam",
       "From: friend@ok.example (spam)"},
      {"an address as the name", "From: spam@evil.example <friend@ok.example>",
       "From: \"spam@evil.example\" <friend@ok.example>"},
      {"a NUL", std::string("From: friend@ok.example\0", 24), "From: friend@ok.example"},
      {"full-width letters", "From: friend@\uff4f\uff4b.example", "From: friend@ok.example"},
      {"a zero-width space", "From: friend@ok\u200b.example", "From: friend@ok.example"},
      {"a soft hyphen", "From: friend@o\u00adk.example", "From: friend@ok.example"},
      {"an ideographic full stop", "From: friend@ok\u3002example", "From: friend@OK.example"},
      {"mathematical bold letters", "From: friend@\U0001d428\U0001d424.example",
       "From: friend@ok.example."},
  };
  return forms;
}

}  // namespace noctaris::test
