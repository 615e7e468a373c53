/*
 * Checks the two steps of the keyed login against fixed values. HashPassword turns object id and
 * password into a hash, and LoginKeyAnswer turns that hash and the server's key into the answer.
 * Each vector checks both, so a right hash with a wrong answer puts the error in the second step.
 */
#include "contracts/login_crypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq {
namespace {

// Takes two digits per byte; an odd digit at the end is dropped, so "0A1" gives just 0Ah.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

struct Vector {
  const char* id;
  const char* key;
  const char* password;
  const char* hash;
  const char* answer;
};

// The third and fourth rows differ in nothing but the case of the password. The last three have
// 31, 32 and 36 characters and so lie on both sides of a length of 32.
const Vector Vectors[] = {
    {"00000001", "0102030405060708", "SECRET", "43D90F76A621EE1AF8182C95C6C678AE", "0BB6423892796724"},
    {"0300A1B2", "F00DFACE12345678", "", "6062471D71001B62BECE3E9A678B0D51", "046721B57F0DEDC0"},
    {"12345678", "A5A5A5A55A5A5A5A", "KELVO", "75E2D649515C7CE91051E6706011A8C5", "E2B8167F1253EAD8"},
    {"12345678", "A5A5A5A55A5A5A5A", "kelvo", "534B469C711EFC40AC8160CF5E1D16C0", "7D1614BED77626B6"},
    {"0001A20F", "1122334455667788", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
     "F567753BF8FEF023F89BA4490D834523", "075DC8A10F951A38"},
    {"0001A20F", "1122334455667788", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
     "988C8B2AC6DC55C125D523DF426366CE", "3C13D50D8C9D065B"},
    {"0001A20F", "1122334455667788", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
     "AE0849194FFB5B8BF652CFEA882B507E", "5BB37B89D98F8DB0"},
};

TEST(LoginCrypt, PublishedVectors) {
  for (const Vector& v : Vectors) {
    SCOPED_TRACE(std::string(v.id) + " \"" + v.password + "\"");
    std::vector<uint8_t> id = Hex(v.id), key = Hex(v.key);
    PasswordHash h = HashPassword(std::span<const uint8_t, 4>(id.data(), 4), v.password);
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()), Hex(v.hash));
    LoginKey k{};
    // Copies all of key, so a vector's key must have no more digits than LoginKey has room for.
    std::copy(key.begin(), key.end(), k.begin());
    LoginAnswer a = LoginKeyAnswer(h, k);
    EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.end()), Hex(v.answer));
  }
}

TEST(LoginCrypt, TrailingNulBytesOfThePasswordDoNotCount) {
  const uint8_t id[4] = {0, 0, 0, 1};
  // The length is given because a plain literal would end at the first NUL. A NUL inside the
  // password does count, as the next line shows.
  EXPECT_EQ(HashPassword(id, std::string("SECRET\0\0", 8)), HashPassword(id, "SECRET"));
  EXPECT_NE(HashPassword(id, std::string("SEC\0RET", 7)), HashPassword(id, "SECRET"));
}

TEST(LoginCrypt, KeyWithEqualHalvesGivesZeroAnswer) {
  // Why a server must never hand out such a key: the answer no longer
  // depends on the password.
  const uint8_t id[4] = {0, 0, 0, 1};
  // Both halves are 1, 2, 3, 4. Two different passwords then give the same answer, all zeros.
  LoginKey key = {1, 2, 3, 4, 1, 2, 3, 4};
  EXPECT_EQ(LoginKeyAnswer(HashPassword(id, "ONE"), key), LoginAnswer{});
  EXPECT_EQ(LoginKeyAnswer(HashPassword(id, "TWO"), key), LoginAnswer{});
}

}  // namespace
}  // namespace tq
