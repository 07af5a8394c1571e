#pragma once

#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace noctaris {

// One iconv conversion descriptor, closed with the object. Every conversion starts from the
// initial state.
class IconvConverter {
 public:
  // Throws Error when iconv has no converter between the two sets.
  IconvConverter(const char* to, const char* from);
  // None when iconv has no converter between the two sets.
  static std::optional<IconvConverter> tryOpen(const char* to, const char* from);
  ~IconvConverter();
  IconvConverter(IconvConverter&& other) noexcept;
  IconvConverter& operator=(IconvConverter&&) = delete;
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  // Converts all of in into out; false (and out empty) when iconv rejects part of it.
  bool convert(std::string_view in, std::string& out);

  // Converts in up to the first sequence that iconv rejects as invalid, or all of it; returns
  // the bytes taken, whose conversion is in out. rejected tells whether it stopped at such a
  // sequence (rather than for another reason, or not at all).
  std::size_t convertSome(std::string_view in, std::string& out, bool& rejected);

 private:
  explicit IconvConverter(iconv_t cd) : cd_(cd) {}

  iconv_t cd_;
};

}  // namespace noctaris
