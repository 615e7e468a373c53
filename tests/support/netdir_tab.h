// NETDIR.TAB records built byte by byte from the field layout, apart from
// the product's and the simulator's own record code, so that the tests
// check the layout rather than repeat it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tq::netdir_tab {

using Rec = std::array<uint8_t, 128>;

// Text into a record at an offset, nothing after it (the rest stays zero).
inline void Put(Rec& r, std::size_t offset, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) r[offset + i] = static_cast<uint8_t>(text[i]);
}

// The host setup record: administrator at 46, host name at 118.
inline Rec HostRec(std::string_view admin, std::string_view host, uint8_t kindByte = 1) {
  Rec r{};
  r[0] = kindByte;
  Put(r, 46, admin);
  Put(r, 118, host);
  return r;
}

// A user record: kind 2, name at 1, full name at 10, the value at 35, the
// application slots at 46, 55, 64, 73, 82 (an empty one stays empty), the
// owner at 91.
inline Rec UserRec(std::string_view name, std::string_view fullName = "",
                   std::initializer_list<std::string_view> slots = {}, std::string_view value = "",
                   std::string_view owner = "") {
  Rec r{};
  r[0] = 2;
  Put(r, 1, name);
  Put(r, 10, fullName);
  Put(r, 35, value);
  std::size_t k = 0;
  for (std::string_view s : slots) Put(r, 46 + 9 * k++, s);
  Put(r, 91, owner);
  return r;
}

// An application (kind 3) or gateway (kind 4) record: name at 1,
// description at 10, the value at 35, the code at 46, the type at 50.
inline Rec AppRec(uint8_t kind, std::string_view name, std::string_view description, std::string_view value,
                  std::string_view code, std::string_view type = "") {
  Rec r{};
  r[0] = kind;
  Put(r, 1, name);
  Put(r, 10, description);
  Put(r, 35, value);
  Put(r, 46, code);
  Put(r, 50, type);
  return r;
}

inline std::string Bytes(std::initializer_list<Rec> recs) {
  std::string out;
  for (const Rec& r : recs) out.append(reinterpret_cast<const char*>(r.data()), r.size());
  return out;
}

// Record i of a file's bytes.
inline Rec RecordAt(const std::string& file, std::size_t i) {
  Rec r{};
  for (std::size_t b = 0; b < 128; ++b) r[b] = static_cast<uint8_t>(file.at(i * 128 + b));
  return r;
}

}  // namespace tq::netdir_tab
