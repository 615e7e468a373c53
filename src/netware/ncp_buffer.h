// Building shell request buffers and reading reply fields, for the NetWare
// services of this directory only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "contracts/login_crypt.h"

namespace tq::ncp {

// A request: E2h and E3h requests carry their length word low byte first,
// the raw NCP requests of functions 16h and 17h high byte first.
class Request {
 public:
  enum class Kind { Service, Ncp };
  Request(Kind kind, uint8_t subfunction) : kind_(kind) {
    bytes_ = {0, 0, subfunction};
    Finish();
  }
  ~Request() { WipeSecret(bytes_.data(), bytes_.size()); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  Request& Byte(uint8_t b) {
    bytes_.push_back(b);
    return Finish();
  }
  Request& WordHiLo(uint16_t w) {
    bytes_.push_back(static_cast<uint8_t>(w >> 8));
    bytes_.push_back(static_cast<uint8_t>(w));
    return Finish();
  }
  Request& WordLoHi(uint16_t w) {
    bytes_.push_back(static_cast<uint8_t>(w));
    bytes_.push_back(static_cast<uint8_t>(w >> 8));
    return Finish();
  }
  Request& Bytes(std::span<const uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return Finish();
  }
  // A length byte, then at most max characters.
  Request& Text(std::string_view text, std::size_t max = 255) {
    text = text.substr(0, max);
    bytes_.push_back(static_cast<uint8_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return Finish();
  }
  std::span<const uint8_t> Span() const { return bytes_; }
  const std::vector<uint8_t>& Data() const { return bytes_; }

 private:
  Request& Finish() {
    uint16_t n = static_cast<uint16_t>(bytes_.size() - 2);
    if (kind_ == Kind::Service) {
      bytes_[0] = static_cast<uint8_t>(n);
      bytes_[1] = static_cast<uint8_t>(n >> 8);
    } else {
      bytes_[0] = static_cast<uint8_t>(n >> 8);
      bytes_[1] = static_cast<uint8_t>(n);
    }
    return *this;
  }
  Kind kind_;
  std::vector<uint8_t> bytes_;
};

// An E2h or E3h reply buffer with room for n bytes after its length word.
inline std::vector<uint8_t> ServiceReply(uint16_t n) {
  std::vector<uint8_t> r(2 + n, 0);
  r[0] = static_cast<uint8_t>(n);
  r[1] = static_cast<uint8_t>(n >> 8);
  return r;
}

}  // namespace tq::ncp
