/*
 * Tests the mail preview: previewOfBytes reads a whole mail held in memory, and previewOfFile
 * reads one from disk. The checks cover decoding of the header fields, choosing the first text
 * part of a multipart mail, converting the Japanese character sets, reducing HTML to text and
 * escaping controls. They also cover cutting a long body to kPreviewLines, reading only the head
 * of a huge file, and throwing for a missing file.
 */
#include "mailbox/preview.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace noctaris {
namespace {

struct PreviewCase {
  const char* name;
  std::string mail;
  std::string subject;
  std::string body;  // the shown body, or "" when the mail shows none
};

// "こんにちは" in the charsets and encodings that Japanese mail arrives in.
const std::string kHelloIso2022 = "\x1b$B$3$s$K$A$O\x1b(B";
const std::string kHelloSjis = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd";
const std::string kHelloEuc = "\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf";

// Builds a head that every table case shares, with encoded From, To and Subject fields. It ends in
// an empty line, so the body follows directly. The encoding defaults to 7bit, and the Subject is
// expected to show as kHelloSubject.
std::string head(std::string_view contentType, std::string_view encoding = "7bit") {
  return "Date: Mon, 14 Dec 2026 09:00:00 +0900\r\nFrom: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= "
         "<yamada@example.jp>\r\nTo: a@example.jp, =?UTF-8?B?5bGx55Sw?= <b@example.jp>\r\n"
         "Subject: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=\r\nMIME-Version: 1.0\r\n"
         "Content-Type: " +
         std::string(contentType) + "\r\nContent-Transfer-Encoding: " + std::string(encoding) +
         "\r\n\r\n";
}

class PreviewTable : public ::testing::TestWithParam<PreviewCase> {};

// Every head carries the same Date, so it must come through verbatim. An empty expected body means
// the mail shows none, which must also clear hasText.
TEST_P(PreviewTable, ShowsTheHeaderAndTheFirstTextPartDecoded) {
  const PreviewCase& c = GetParam();
  const MailPreview preview = previewOfBytes(c.mail);
  EXPECT_EQ(preview.date, "Mon, 14 Dec 2026 09:00:00 +0900");
  EXPECT_EQ(preview.subject, c.subject);
  EXPECT_EQ(preview.body, c.body);
  EXPECT_EQ(preview.hasText, !c.body.empty());
}

const std::string kHelloSubject = "こんにちは";

// In QuotedPrintableUtf8 the soft break "=\r\n" joins " world" to the line before, line ends
// become "\n" and the last one is dropped. BrokenBoundary finds no "--never" line and so shows the
// whole content as text. In the HTML case, script, style, title, comments and img give nothing,
// entities are decoded, and br and the end of a paragraph start lines. The generator names each
// test after its case, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Mails, PreviewTable,
    ::testing::Values(
        PreviewCase{"QuotedPrintableUtf8",
                    head("text/plain; charset=UTF-8", "quoted-printable") +
                        "=E3=81=93=E3=82=93=E3=81=AB=E3=81=A1=E3=81=AF=\r\n world\r\nline 2\r\n",
                    kHelloSubject, "こんにちは world\nline 2"},
        PreviewCase{"Base64Utf8",
                    head("text/plain; charset=utf-8", "base64") + "44GT44KT44Gr44Gh44Gv\r\n",
                    kHelloSubject, "こんにちは"},
        PreviewCase{"Iso2022Jp", head("text/plain; charset=ISO-2022-JP") + kHelloIso2022 + "\r\n",
                    kHelloSubject, "こんにちは"},
        PreviewCase{"ShiftJis", head("text/plain; charset=Shift_JIS", "8bit") + kHelloSjis + "\r\n",
                    kHelloSubject, "こんにちは"},
        PreviewCase{"EucJp", head("text/plain; charset=EUC-JP", "8bit") + kHelloEuc + "\r\n",
                    kHelloSubject, "こんにちは"},
        PreviewCase{"UndeclaredIso2022Jp", head("text/plain") + kHelloIso2022 + "\r\n",
                    kHelloSubject, "こんにちは"},
        PreviewCase{"NestedMultipartTakesThePlainAlternative",
                    head("multipart/mixed; boundary=\"outer\"") +
                        "preamble\r\n--outer\r\nContent-Type: multipart/alternative; "
                        "boundary=inner\r\n\r\n--inner\r\nContent-Type: text/html\r\n\r\n"
                        "<p>html</p>\r\n--inner\r\nContent-Type: text/plain; "
                        "charset=iso-2022-jp\r\n\r\n" +
                        kHelloIso2022 +
                        "\r\n--inner--\r\n--outer\r\nContent-Type: text/plain\r\n"
                        "Content-Disposition: attachment; filename=a.txt\r\n\r\nattached\r\n"
                        "--outer--\r\n",
                    kHelloSubject, "こんにちは"},
        PreviewCase{"AttachmentBeforeTheText",
                    head("multipart/mixed; boundary=b") +
                        "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: "
                        "base64\r\n\r\nJVBERi0=\r\n--b\r\nContent-Type: text/plain; "
                        "charset=Shift_JIS\r\n\r\n" +
                        kHelloSjis + "\r\n--b--\r\n",
                    kHelloSubject, "こんにちは"},
        PreviewCase{"HtmlOnlyIsReducedToText",
                    head("text/html; charset=UTF-8") +
                        "<html><head><title>t</title><style>p{color:red}</style></head><body>"
                        "<script>alert(1)</script><p>Hello&nbsp;<b>you</b> &amp; &#x3042;&#12354;"
                        "</p><!-- hidden --><img src=\"http://tracker.example/x.png\">"
                        "<a href=\"http://example.jp/\">link</a><br>end</body></html>\r\n",
                    kHelloSubject, "Hello you & ああ\nlink\nend"},
        PreviewCase{"BrokenBoundaryShowsTheContentAsText",
                    head("multipart/mixed; boundary=\"never\"") +
                        "--other\r\nContent-Type: text/plain\r\n\r\nbody\r\n--other--\r\n",
                    kHelloSubject, "--other\nContent-Type: text/plain\n\nbody\n--other--"},
        PreviewCase{"ControlsAndBidiOverridesAreEscaped",
                    "Date: Mon, 14 Dec 2026 09:00:00 +0900\r\nSubject: "
                    "=?UTF-8?B?YeKArmJjG1sz?=\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                    "x\x07y\xe2\x80\xaez\ttab\r\n",
                    "a<U+202E>bc\\x1B[3", "x\\x07y<U+202E>z\ttab"},
        PreviewCase{"NoTextPart",
                    head("multipart/mixed; boundary=b") +
                        "--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n--b--\r\n",
                    kHelloSubject, ""}),
    [](const ::testing::TestParamInfo<PreviewCase>& info) { return info.param.name; });

// Both addresses of To keep their comma, and only the encoded display name is replaced.
TEST(Preview, DecodesTheAddressesOfFromAndTo) {
  const MailPreview preview = previewOfBytes(head("text/plain") + "x\r\n");
  EXPECT_EQ(preview.from, "山田 <yamada@example.jp>");
  EXPECT_EQ(preview.to, "a@example.jp, 山田 <b@example.jp>");
}

// The characters Windows adds to ISO-2022-JP (①②③㈱) read in the body, the Subject and the From,
// encoded or raw, as the junk list reads them.
TEST(Preview, ReadsIso2022JpAsItsWindowsSuperset) {
  const std::string circled = "\x1b$B-!-\"-#-j\x1b(B";  // ①②③㈱
  struct Case {
    const char* what;
    std::string head;
    std::string from;
    std::string subject;
  };
  // In the folded Subject, the two encoded words on continued lines join with no blank, giving
  // "①㈱". The empty From means the head has no From field.
  const std::vector<Case> cases = {
      {"encoded words",
       "From: =?ISO-2022-JP?B?GyRCLWo7M0VEGyhC?= <a@example.jp>\r\n"
       "Subject: =?ISO-2022-JP?B?GyRCLSEtIi0jLWobKEI=?= sale\r\n",
       "㈱山田 <a@example.jp>", "①②③㈱ sale"},
      {"raw text", "From: " + circled + " <a@example.jp>\r\nSubject: x" + circled + "\r\n",
       "①②③㈱ <a@example.jp>", "x①②③㈱"},
      {"a folded Subject",
       "Subject: =?ISO-2022-JP?B?GyRCLSEbKEI=?=\r\n =?ISO-2022-JP?B?GyRCLWobKEI=?=\r\n", "", "①㈱"},
  };
  for (const Case& c : cases) {
    const MailPreview preview = previewOfBytes(
        c.head + "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + circled + "\r\n");
    EXPECT_EQ(preview.from, c.from) << c.what;
    EXPECT_EQ(preview.subject, c.subject) << c.what;
    EXPECT_EQ(preview.body, "①②③㈱") << c.what;
  }
}

// A thousand short lines exceed the line limit. The preview is marked as cut and keeps exactly
// kPreviewLines lines, counted as newlines plus one because the last line has no line end.
TEST(Preview, ShowsTheFirstLinesOfALongText) {
  std::string mail = head("text/plain");
  for (int i = 0; i < 1000; ++i) mail += "line " + std::to_string(i) + "\r\n";
  const MailPreview preview = previewOfBytes(mail);
  EXPECT_TRUE(preview.bodyCut);
  EXPECT_EQ(std::count(preview.body.begin(), preview.body.end(), '\n') + 1,
            static_cast<long>(kPreviewLines));
  // A trailing empty line stays within the limit and must not mark the body as cut.
  EXPECT_TRUE(previewOfBytes(head("text/plain") + "short\r\n\r\n").bodyCut == false);
}

// ru_maxrss is a high-water mark, so a difference between two readings counts only growth above
// the earlier peak.
long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A mail with an attachment of 100 MB: the preview reads its head alone, and its memory does not
// grow by anything near the attachment's size.
TEST(Preview, ReadsOnlyTheHeadOfAMailWithAHugeAttachment) {
  test::TempDir dir;
  const auto file = dir / "00000001.ALM";
  {
    std::ofstream out(file, std::ios::binary);
    out << head("multipart/mixed; boundary=b")
        << "--b\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
        << kHelloIso2022 << "\r\n--b\r\nContent-Type: application/octet-stream\r\n"
        << "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string line = std::string(76, 'A') + "\r\n";
    std::string block;
    for (int i = 0; i < 1 << 14; ++i) block += line;
    // Each block is 16384 lines of 78 bytes, 1,277,952 bytes. Eighty-two blocks fall just short of
    // 100 MiB, so 83 are written, about 106 MB.
    for (std::size_t written = 0; written < 100u << 20; written += block.size()) out << block;
    out << "--b--\r\n";
  }
  ASSERT_GT(std::filesystem::file_size(file), 100u << 20);
  const long before = peakKilobytes();
  const MailPreview preview = previewOfFile(file);
  EXPECT_EQ(preview.body, "こんにちは");
  // The read stops within kPreviewReadLimit, and the text part before the attachment still shows.
  EXPECT_LE(preview.bytesRead, kPreviewReadLimit);
  // The peak may grow by less than 32 MiB, a third of the attachment.
  EXPECT_LT(peakKilobytes() - before, 32 * 1024);
}

TEST(Preview, AMissingFileIsAnError) {
  test::TempDir dir;
  // A missing file throws instead of giving an empty preview.
  EXPECT_ANY_THROW(previewOfFile(dir / "missing.ALM"));
}

}  // namespace
}  // namespace noctaris
