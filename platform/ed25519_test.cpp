#include "platform/ed25519.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/sha256_stream.h"

namespace {

std::vector<uint8_t> Hex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// RFC 8032, section 7.1, TEST 1 (the empty message).
const auto kSeed = Hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const auto kPublic = Hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const auto kSignature =
    Hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25b"
        "f5f0595bbe2"
        "4655141438e7a100b");

TEST(Ed25519, MatchesTheRfcVector) {
  std::array<uint8_t, 32> pub{};
  ASSERT_TRUE(platform::Ed25519PublicKey(std::span<const uint8_t, 32>(kSeed.data(), 32), pub));
  EXPECT_EQ(std::vector<uint8_t>(pub.begin(), pub.end()), kPublic);
  std::array<uint8_t, 64> sig{};
  ASSERT_TRUE(platform::Ed25519Sign(std::span<const uint8_t, 32>(kSeed.data(), 32), {}, sig));
  EXPECT_EQ(std::vector<uint8_t>(sig.begin(), sig.end()), kSignature);
  EXPECT_TRUE(platform::Ed25519Verify(pub, {}, sig));
}

TEST(Ed25519, RefusesAChangedMessageSignatureOrKey) {
  std::array<uint8_t, 32> pub{};
  std::copy(kPublic.begin(), kPublic.end(), pub.begin());
  const std::vector<uint8_t> message = {1, 2, 3};
  std::array<uint8_t, 64> sig{};
  ASSERT_TRUE(platform::Ed25519Sign(std::span<const uint8_t, 32>(kSeed.data(), 32), message, sig));
  EXPECT_TRUE(platform::Ed25519Verify(pub, message, sig));
  EXPECT_FALSE(platform::Ed25519Verify(pub, std::vector<uint8_t>{1, 2, 4}, sig));
  auto badSig = sig;
  badSig[10] ^= 1;
  EXPECT_FALSE(platform::Ed25519Verify(pub, message, badSig));
  auto otherKey = pub;
  otherKey[0] ^= 1;
  EXPECT_FALSE(platform::Ed25519Verify(otherKey, message, sig));
}

TEST(Sha256Stream, PiecesGiveTheStandardDigest) {
  // FIPS 180-4 example: "abc" fed one byte at a time; the stream starts over after Final.
  const auto expected = Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  platform::Sha256Stream s;
  std::array<uint8_t, 32> d{};
  for (int round = 0; round < 2; ++round) {
    for (const char c : std::string("abc")) {
      const uint8_t b = static_cast<uint8_t>(c);
      s.Update(&b, 1);
    }
    s.Final(d);
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.end()), expected) << round;
  }
}

}  // namespace
