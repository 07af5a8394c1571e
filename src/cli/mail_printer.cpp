/*
 * Writes moved or restored mails as tab-separated lines into buffer_ and hands the buffer to out_
 * once it reaches kPiece bytes. text converts a Cp932Text to terminal text: whole when small,
 * otherwise character by character in pieces of about kPiece bytes, flushing after each one.
 */
#include "cli/mail_printer.h"

#include <ostream>

#include "cli/terminal_text.h"
#include "common/messages.h"
#include "common/text.h"
#include "mailbox/mime_words.h"

namespace noctaris {

void MailPrinter::mail(const JunkMail& mail) {
  text(mail.title);
  buffer_ += '\t';
  if (mail.withoutSender) buffer_ += msg::kWithoutSender;
  if (decodeFrom_) {
    appendTerminalText(buffer_, decodeMimeWords(mail.fromText.utf8()));
  } else {
    text(mail.fromText);
  }
  buffer_ += '\t';
  text(mail.entryLine);
  if (mail.forged) {
    buffer_ += '\t';
    appendTerminalText(buffer_, forgedSenderNote(*mail.forged));
  }
  buffer_ += '\n';
  // Flushing only past kPiece keeps the writes to the stream few while bounding the buffer.
  if (buffer_.size() >= kPiece) flush();
}

void MailPrinter::flush() {
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

void MailPrinter::text(const Cp932Text& text) {
  // A short text is converted whole into the reused piece_, which avoids an allocation per field.
  if (text.bytes().size() <= kPiece) {
    piece_.clear();
    text.appendUtf8(piece_);
    appendTerminalText(buffer_, piece_);
    return;
  }
  std::string piece;
  auto put = [&] {
    appendTerminalText(buffer_, piece);
    piece.clear();
    flush();
  };
  // Each piece is escaped and flushed before the next is built, so a text of megabytes is never
  // held as UTF-8 in full.
  text.visitChars([&](char32_t c, std::size_t, std::size_t) {
    appendUtf8(piece, c);
    if (piece.size() >= kPiece) put();
  });
  put();
}

}  // namespace noctaris
