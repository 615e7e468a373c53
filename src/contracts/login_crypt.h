// The keyed login's one-way functions, shared by the client (which computes
// its answer) and a server (which checks it): the password never travels
// and a server keeps only its 16-byte hash.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tq {

using PasswordHash = std::array<uint8_t, 16>;
using LoginKey = std::array<uint8_t, 8>;
using LoginAnswer = std::array<uint8_t, 8>;

// The 16-byte shuffle of data with a 4-byte salt. Trailing zero bytes of
// data do not count.
PasswordHash LoginShuffle(std::span<const uint8_t, 4> salt, std::span<const uint8_t> data);

// Hash of a password for an object ID (4 bytes, most significant first).
// The characters are used exactly as given: no case conversion.
PasswordHash HashPassword(std::span<const uint8_t, 4> objectId, std::string_view password);

// The 8-byte answer to a login key.
LoginAnswer LoginKeyAnswer(const PasswordHash& hash, const LoginKey& key);

// Erases a buffer that held a secret in a way the optimiser keeps.
void WipeSecret(void* data, std::size_t size);

}  // namespace tq
