// The bytes a terminal sends for typed characters, in the locale's
// encoding (UTF-8, as a rule), made into characters.
#pragma once

#include <string>
#include <vector>

namespace tq {

class TypedBytes {
 public:
  // Takes one byte; appends to chars every character it completes. A byte
  // that can neither begin nor continue a character is dropped, and the
  // bytes after it are read afresh: so a stray byte (E9h, 80h, FFh) never
  // takes the key typed after it along.
  void Feed(unsigned char byte, std::vector<char32_t>& chars);
  // Forgets a character begun (a function key came in between).
  void Clear() { pending_.clear(); }

 private:
  std::string pending_;
};

}  // namespace tq
