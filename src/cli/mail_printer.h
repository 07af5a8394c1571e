#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "check/junk_list.h"
#include "mailbox/cp932_text.h"

namespace noctaris {

// Moved or restored mails, one line each: title, From text and entry line, and for a mail whose
// provider judged its sender forged, that verdict (forgedSenderNote). The output is written in
// pieces of about kPiece bytes, and a text of megabytes is turned into terminal text
// piece by piece, so that it is never held twice.
class MailPrinter {
 public:
  // decodeFrom: From texts with their encoded words decoded.
  MailPrinter(std::ostream& out, bool decodeFrom) : out_(out), decodeFrom_(decodeFrom) {}
  ~MailPrinter() { flush(); }
  MailPrinter(const MailPrinter&) = delete;
  MailPrinter& operator=(const MailPrinter&) = delete;

  void mail(const JunkMail& mail);
  void flush();

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  void text(const Cp932Text& text);

  std::ostream& out_;
  bool decodeFrom_;
  std::string buffer_;
  std::string piece_;  // one text as UTF-8
};

}  // namespace noctaris
