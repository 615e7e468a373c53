// Length-counted strings with a fixed capacity, as the product's data formats
// expect: assigning a longer text keeps its first characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tq {

// Wraps a std::string and keeps one invariant: s_ never exceeds N characters. Constructors,
// assignments and appends cut their input to fit, and outside code gets s_ itself only as const,
// so nothing can lengthen it unchecked.
template <std::size_t N>
class PString {
 public:
  static constexpr std::size_t Capacity = N;

  PString() = default;
  // substr takes at most N characters and accepts a shorter text whole: PString<3>("ABCD") holds
  // "ABC".
  PString(std::string_view text) : s_(text.substr(0, N)) {}  // NOLINT: implicit by design
  PString(const char* text) : PString(std::string_view(text)) {}  // NOLINT
  PString(const std::string& text) : PString(std::string_view(text)) {}  // NOLINT
  template <std::size_t M>
  PString(const PString<M>& other) : PString(other.view()) {}  // NOLINT

  PString& operator=(std::string_view text) {
    s_.assign(text.substr(0, N));
    return *this;
  }
  PString& operator=(const char* text) { return *this = std::string_view(text); }
  PString& operator=(const std::string& text) { return *this = std::string_view(text); }
  template <std::size_t M>
  PString& operator=(const PString<M>& other) {
    return *this = other.view();
  }

  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }
  operator const std::string&() const { return s_; }  // NOLINT
  operator std::string_view() const { return s_; }    // NOLINT

  std::size_t size() const { return s_.size(); }
  std::size_t length() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  char operator[](std::size_t i) const { return s_[i]; }
  // The index is not checked, so i must be below size(). Writing through the reference changes a
  // character but not the length.
  char& operator[](std::size_t i) { return s_[i]; }

  // Appending past the capacity drops the excess.
  PString& operator+=(std::string_view text) {
    // The subtraction cannot wrap, since size() is at most N. With N = 8 and 6 characters held,
    // room is 2 and appending "WXYZ" adds "WX"; a full string takes nothing.
    std::size_t room = N - s_.size();
    s_.append(text.substr(0, room));
    return *this;
  }
  PString& operator+=(char c) {
    if (s_.size() < N) s_.push_back(c);
    return *this;
  }
  void push_back(char c) { *this += c; }
  void pop_back() {
    // std::string::pop_back is undefined on an empty string, hence the test.
    if (!s_.empty()) s_.pop_back();
  }
  void clear() { s_.clear(); }
  // Shortens to n characters; never lengthens.
  void truncate(std::size_t n) {
    if (n < s_.size()) s_.resize(n);
  }

  friend bool operator==(const PString& a, const PString& b) { return a.s_ == b.s_; }
  // The other side is compared uncut, so a PString<3> assigned "ABCD" does not equal "ABCD".
  friend bool operator==(const PString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PString& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const PString& a, const std::string& b) { return a.view() == b; }
  friend auto operator<=>(const PString& a, const PString& b) { return a.s_ <=> b.s_; }

 private:
  std::string s_;
};

using String255 = PString<255>;

}  // namespace tq
