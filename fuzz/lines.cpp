// Lines read from any bytes and written again give the same bytes, every line ending now CR LF:
// CR LF, a lone carriage return and a lone line feed each end a line, and the last line gets a
// terminator. A file and the same content in memory read alike, also across the reader's block
// boundary, and the line ranges of the content are its lines.

#include <string>
#include <vector>

#include "files/whole_file.h"
#include "fuzz_support.h"
#include "mailbox/crlf_lines.h"

using noctaris::Cp932Text;
using noctaris::fuzz::expect;

namespace {

// What the writer must give back for the content: each line end (CR LF, a lone CR, a lone LF)
// becomes CR LF, and a last line without a terminator gets one.
std::string expectedWrite(std::string_view content) {
  std::string out;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' || content[i] == '\n') {
      out += "\r\n";
      if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    } else {
      out += content[i];
    }
  }
  if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
  return out;
}

std::vector<std::string> bytesOf(const std::vector<Cp932Text>& lines) {
  std::vector<std::string> out;
  for (const Cp932Text& line : lines) out.push_back(line.bytes());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = noctaris::fuzz::bytesOf(data, size);
  const std::filesystem::path in = noctaris::fuzz::scratchFolder() / "in.txt";
  const std::filesystem::path out = noctaris::fuzz::scratchFolder() / "out.txt";
  const std::vector<Cp932Text> lines = noctaris::readLines(std::string(content), in);
  for (const Cp932Text& line : lines) {
    expect(line.bytes().find_first_of("\r\n") == std::string::npos,
           "no line holds a carriage return or a line feed");
  }
  // The ranges of the lines of content in memory are the lines the reader gives.
  const std::vector<noctaris::LineRange> ranges = noctaris::lineRanges(content);
  expect(ranges.size() == lines.size(), "as many line ranges as lines");
  for (std::size_t i = 0; i < ranges.size() && i < lines.size(); ++i) {
    expect(content.substr(ranges[i].begin, ranges[i].end - ranges[i].begin) == lines[i].bytes(),
           "a line range holds the bytes of its line");
  }

  // The file reader takes 64 KiB at a time. Sometimes (a long line is slow to read) a line in
  // front of the content moves the block boundary into it.
  const bool shifted = size > 0 && data[0] == 0;
  const std::string front = shifted ? std::string(65536 - 10, 'x') + "\r\n" : "";
  noctaris::fuzz::writeFile(in, front + std::string(content));
  std::vector<Cp932Text> fromFile = noctaris::readLines(in);
  if (shifted) fromFile.erase(fromFile.begin());
  expect(bytesOf(fromFile) == bytesOf(lines), "a file and its content in memory read alike");

  noctaris::writeLines(out, lines);
  const std::string written = noctaris::readFileBytes(out);
  expect(written == expectedWrite(content), "written lines give the bytes back, ending in CR LF");
  expect(bytesOf(noctaris::readLines(out)) == bytesOf(lines), "written lines read back the same");
  return 0;
}
