#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace noctaris {

// How much of a mail file a preview reads at most: the header and the parts before the first
// text part must stand in it. An attachment of any size behind them is never read.
inline constexpr std::size_t kPreviewReadLimit = 512 * 1024;
// How much of the first text part's decoded content is shown at most, and in how many lines.
inline constexpr std::size_t kPreviewTextLimit = 64 * 1024;
inline constexpr std::size_t kPreviewLines = 40;

// What the preview shows of a mail, every text UTF-8 and safe to show as it is: the header
// fields decoded (encoded words, raw legacy charsets), the body decoded from its transfer
// encoding and charset, HTML reduced to its text. Control characters and the characters that
// reorder text (bidi overrides, isolates, marks) are written as escapes (\x1b, <U+202E>); the
// body keeps its line feeds and tabs.
struct MailPreview {
  std::string date;
  std::string from;
  std::string to;
  std::string subject;
  std::string body;           // the first lines of the first text part; empty when there is none
  bool hasText = false;       // a text part was found in what was read
  bool bodyCut = false;       // the text part goes on beyond what is shown
  std::size_t bytesRead = 0;  // of the mail file
};

// The preview of a mail as it stands in bytes (the first kPreviewReadLimit of a file, or less).
MailPreview previewOfBytes(std::string_view mail);
// The preview of a mail file: reads at most kPreviewReadLimit bytes of it. Throws Error when the
// file cannot be opened or read, and when it is a symbolic link: a mail file is never one, and
// nothing elsewhere is read through it.
MailPreview previewOfFile(const std::filesystem::path& mailFile);

// The preview as lines of text: the header fields with their captions, an empty line, the
// body (or a note that there is none) and a note when it was cut.
std::string previewReport(const MailPreview& preview);

// A text as the preview shows it (see MailPreview): keepLines keeps line feeds and tabs, else
// they are escaped as well. Bytes that are no UTF-8 become U+FFFD.
std::string previewText(std::string_view utf8, bool keepLines);

// The text of an HTML document: tags, comments, scripts and styles dropped, character references
// resolved, line breaks where blocks end. Nothing is fetched and no link is followed.
std::string htmlToText(std::string_view html);

}  // namespace noctaris
