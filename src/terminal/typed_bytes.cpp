#include "terminal/typed_bytes.h"

#include <cwchar>

namespace tq {

void TypedBytes::Feed(unsigned char byte, std::vector<char32_t>& chars) {
  pending_.push_back(static_cast<char>(byte));
  while (!pending_.empty()) {
    wchar_t wc = 0;
    std::mbstate_t state{};
    std::size_t n = std::mbrtowc(&wc, pending_.data(), pending_.size(), &state);
    if (n == static_cast<std::size_t>(-2)) return;  // more to come
    // The C library also takes the old five- and six-byte forms beyond
    // Unicode: no characters either.
    const auto c = static_cast<char32_t>(wc);
    if (n == static_cast<std::size_t>(-1) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      pending_.erase(0, 1);
      continue;
    }
    if (n == 0) n = 1;  // NUL
    pending_.erase(0, n);
    chars.push_back(c);
  }
}

}  // namespace tq
