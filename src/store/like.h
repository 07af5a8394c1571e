#pragma once

#include <string_view>

namespace noctaris {

// The store's LIKE: "*" stands for any run of characters; every other character stands for
// itself, letters compare ignoring ASCII case. Both texts are UTF-8.
bool starLike(std::string_view pattern, std::string_view text);

}  // namespace noctaris
