#include "Tools/ZMAes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CryptoTestHex.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::Counting;
using ZolmarTest::Hex;

const char* const kKey128 = "000102030405060708090a0b0c0d0e0f";

struct FipsCase {
  const char* key;
  const char* cipher;
};

// FIPS-197 appendix C: the same plain block under the three key sizes.
const FipsCase kFips[] = {
    {kKey128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};
const char* const kFipsPlain = "00112233445566778899aabbccddeeff";

void SetHexKey(CZMAes& aes, const char* hexKey) {
  const auto key = Hex(hexKey);
  ASSERT_TRUE(aes.SetKey(key.data(), static_cast<int32_t>(key.size())));
}

TEST(ZMAes, FipsVectorsEncryptAndDecrypt) {
  for (const FipsCase& c : kFips) {
    SCOPED_TRACE(c.key);
    CZMAes aes;
    SetHexKey(aes, c.key);
    const auto plain = Hex(kFipsPlain);
    std::vector<uint8_t> out(16);
    uint32_t outLen = 16;
    ASSERT_TRUE(aes.Encrypt(plain.data(), 16, out.data(), &outLen));
    EXPECT_EQ(outLen, 16u);
    EXPECT_EQ(out, Hex(c.cipher));
    ASSERT_TRUE(aes.Decrypt(out.data(), 16, out.data(), &outLen));
    EXPECT_EQ(out, plain);
  }
}

// Bytes from `openssl enc -aes-128-ecb -nopad` over 00 01 ... 2f.
TEST(ZMAes, MatchesOpensslEcbOverSeveralBlocks) {
  const auto expected =
      Hex("0a940bb5416ef045f1c39458c653ea5a 07feef74e1d5036e900eee118e949293 5be87e2e5b447c944b21c9af7756c0d8");
  CZMAes aes;
  SetHexKey(aes, kKey128);
  auto data = Counting(48);
  uint32_t outLen = 48;
  ASSERT_TRUE(aes.Encrypt(data.data(), 48, data.data(), &outLen));
  EXPECT_EQ(data, expected);
  ASSERT_TRUE(aes.Decrypt(data.data(), 48, data.data(), &outLen));
  EXPECT_EQ(data, Counting(48));
}

TEST(ZMAes, TailAfterTheLastWholeBlockIsLeftAlone) {
  CZMAes aes;
  SetHexKey(aes, kKey128);
  const auto in = Counting(37);
  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
    std::vector<uint8_t> out(37, 0xEE);
    uint32_t outLen = 37;
    ASSERT_TRUE(encrypt ? aes.Encrypt(in.data(), 37, out.data(), &outLen)
                        : aes.Decrypt(in.data(), 37, out.data(), &outLen));
    EXPECT_EQ(outLen, 32u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.end()), std::vector<uint8_t>(5, 0xEE));
    EXPECT_NE(std::vector<uint8_t>(out.begin(), out.begin() + 32), std::vector<uint8_t>(in.begin(), in.begin() + 32));

    // In place the tail stays plain.
    auto inPlace = in;
    ASSERT_TRUE(encrypt ? aes.Encrypt(inPlace.data(), 37, inPlace.data(), &outLen)
                        : aes.Decrypt(inPlace.data(), 37, inPlace.data(), &outLen));
    EXPECT_EQ(std::vector<uint8_t>(inPlace.begin(), inPlace.begin() + 32),
              std::vector<uint8_t>(out.begin(), out.begin() + 32));
    EXPECT_EQ(std::vector<uint8_t>(inPlace.begin() + 32, inPlace.end()),
              std::vector<uint8_t>(in.begin() + 32, in.end()));
  }
}

TEST(ZMAes, LengthAndArgumentChecks) {
  struct Case {
    const char* name;
    bool encrypt;
    uint32_t len;
    uint32_t outLen;
    bool nullIn;
    bool nullOut;
    bool ok;
    uint32_t produced;
  } cases[] = {
      {"EncryptShorterThanABlock", true, 15, 64, false, false, false, 0},
      {"DecryptShorterThanABlockIsEmptySuccess", false, 15, 64, false, false, true, 0},
      {"DecryptEmpty", false, 0, 0, false, false, true, 0},
      {"EncryptOutLenBelowRoundedLength", true, 37, 31, false, false, false, 0},
      {"DecryptOutLenBelowRoundedLength", false, 37, 31, false, false, false, 0},
      {"EncryptOutLenJustEnough", true, 37, 32, false, false, true, 32},
      {"EncryptNullIn", true, 32, 64, true, false, false, 0},
      {"DecryptNullOut", false, 32, 64, false, true, false, 0},
  };
  CZMAes aes;
  SetHexKey(aes, kKey128);
  const auto in = Counting(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(64, 0xEE);
    uint32_t outLen = c.outLen;
    const uint8_t* inPtr = c.nullIn ? nullptr : in.data();
    uint8_t* outPtr = c.nullOut ? nullptr : out.data();
    const bool ok = c.encrypt ? aes.Encrypt(inPtr, c.len, outPtr, &outLen) : aes.Decrypt(inPtr, c.len, outPtr, &outLen);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(outLen, c.produced);
    } else {
      EXPECT_EQ(outLen, c.outLen);
      EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
    }
  }
  uint8_t buffer[16] = {};
  EXPECT_FALSE(aes.Encrypt(buffer, 16, buffer, nullptr));
}

TEST(ZMAes, RefusedKeyDropsTheOldOne) {
  const auto key = Counting(32);
  struct Case {
    const uint8_t* key;
    int32_t len;
  } cases[] = {{key.data(), 20}, {key.data(), 0}, {key.data(), -16}, {key.data(), 33}, {nullptr, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    CZMAes aes;
    EXPECT_FALSE(aes.HasKey());
    ASSERT_TRUE(aes.SetKey(key.data(), 16));
    EXPECT_TRUE(aes.HasKey());
    EXPECT_FALSE(aes.SetKey(c.key, c.len));
    EXPECT_FALSE(aes.HasKey());
    uint8_t buffer[16] = {};
    uint32_t outLen = 16;
    EXPECT_FALSE(aes.Encrypt(buffer, 16, buffer, &outLen));
    EXPECT_FALSE(aes.Decrypt(buffer, 16, buffer, &outLen));
  }
}

TEST(ZMAes, ReplacedKeyIsUsed) {
  CZMAes aes;
  SetHexKey(aes, kFips[0].key);
  SetHexKey(aes, kFips[2].key);
  auto data = Hex(kFipsPlain);
  uint32_t outLen = 16;
  ASSERT_TRUE(aes.Encrypt(data.data(), 16, data.data(), &outLen));
  EXPECT_EQ(data, Hex(kFips[2].cipher));
}

// Each test runs in its own process, so these objects are the first users of
// the one-time set-up, racing for it.
TEST(ZMAes, ConcurrentFirstUse) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      const FipsCase& c = kFips[t % 3];
      const auto key = Hex(c.key);
      CZMAes aes;
      std::vector<uint8_t> data = Hex(kFipsPlain);
      uint32_t outLen = 16;
      if (!aes.SetKey(key.data(), static_cast<int32_t>(key.size())) ||
          !aes.Encrypt(data.data(), 16, data.data(), &outLen) || data != Hex(c.cipher)) {
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace Quenor::Zolmar
