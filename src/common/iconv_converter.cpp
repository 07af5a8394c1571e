/*
 * Wraps one iconv descriptor: opened in the constructor or tryOpen, closed in the destructor, and
 * reset to the initial state before every conversion. convert takes all or nothing, while
 * convertSome keeps what converted before the first invalid sequence.
 */
#include "common/iconv_converter.h"

#include <cerrno>
#include <system_error>

#include "common/error.h"
#include "common/messages.h"

namespace noctaris {

namespace {

// iconv_open returns (iconv_t)-1 on failure, and iconv returns (size_t)-1; these name those
// values.
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

}  // namespace

IconvConverter::IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
  if (cd_ == kNone) {
    // errno is the one set by the failed iconv_open.
    throw Error(std::string(msg::kCodecUnavailable) + std::generic_category().message(errno));
  }
}

std::optional<IconvConverter> IconvConverter::tryOpen(const char* to, const char* from) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == kNone) return std::nullopt;
  return IconvConverter(cd);
}

IconvConverter::~IconvConverter() {
  if (cd_ != kNone) iconv_close(cd_);
}

IconvConverter::IconvConverter(IconvConverter&& other) noexcept : cd_(other.cd_) {
  // The moved-from object gets kNone, so its destructor closes nothing.
  other.cd_ = kNone;
}

bool IconvConverter::convert(std::string_view in, std::string& out) {
  out.clear();
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // initial state
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  // Through a buffer on the stack, so that a short text costs no allocation; then the shift back
  // to the initial state.
  char buffer[256];
  bool flushing = false;
  while (true) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = flushing ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                        : iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
    // E2BIG only means the stack buffer filled: its output is kept and the loop goes round again
    // with an empty buffer.
    const bool full = result == kFailed && errno == E2BIG;
    out.append(buffer, outPtr);
    if (full) continue;
    // Any other failure, or input left over, rejects the whole text and empties out.
    if (result == kFailed || inLeft != 0) break;
    if (flushing) return true;
    // After all input is converted, one more pass with null input writes the shift sequence back
    // to the initial state.
    flushing = true;
  }
  out.clear();
  return false;
}

std::size_t IconvConverter::convertSome(std::string_view in, std::string& out, bool& rejected) {
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // initial state
  // Four output bytes per input byte plus 16 for a shift sequence; if even that fills, iconv stops
  // with E2BIG, which is not reported as rejected.
  out.resize(in.size() * 4 + 16);
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  rejected = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == kFailed && errno == EILSEQ;
  out.resize(out.size() - outLeft);
  return in.size() - inLeft;
}

}  // namespace noctaris
