/*
 * Checks the AES key object, SHA-256 and the memory wipe against known answers and refused input.
 * A key object gets its mode and key from SetKey and can then Run any number of times; each run
 * starts its chaining again from the IV it is given. Refusal is part of the contract: a failed
 * SetKey leaves no key behind, and a failed Run returns false with the output untouched.
 */
#include "Tools/CryptoPrimitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CryptoTestHex.h"

namespace Quenor::Zolmar::Crypto {
namespace {

using ZolmarTest::Counting;
using ZolmarTest::Hex;

const char* const kFipsKey256 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const char* const kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// 16 bytes, one AES block. The OFB and CBC rows need it; the ECB rows have none.
const char* const kIv = "f0e1d2c3b4a5968778695a4b3c2d1e0f";

struct CipherCase {
  const char* name;
  CipherMode mode;
  const char* key;
  // Null for the ECB rows, where the blocks do not depend on one another.
  const char* iv;
  std::vector<uint8_t> in;
  // The blanks in the longer strings set off the 16-byte blocks and are not part of the data.
  const char* out;
};

// FIPS-197 appendix C, and the output of `openssl enc` for the other modes
// (-aes-128-ecb -nopad, -aes-256-ofb, -d -aes-256-cbc -nopad) over the
// counting bytes 00 01 02 ...
std::vector<CipherCase> CipherCases() {
  // The decrypt rows swap input and output of the encrypt rows, so both directions are tied to the
  // same three known pairs.
  const auto fipsPlain = Hex("00112233445566778899aabbccddeeff");
  return {
      {"Fips128Encrypt", CipherMode::EcbEncrypt, "000102030405060708090a0b0c0d0e0f", nullptr, fipsPlain,
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"Fips192Encrypt", CipherMode::EcbEncrypt, "000102030405060708090a0b0c0d0e0f1011121314151617", nullptr, fipsPlain,
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"Fips256Encrypt", CipherMode::EcbEncrypt, kFipsKey256, nullptr, fipsPlain, "8ea2b7ca516745bfeafc49904b496089"},
      {"Fips128Decrypt", CipherMode::EcbDecrypt, "000102030405060708090a0b0c0d0e0f", nullptr,
       Hex("69c4e0d86a7b0430d8cdb78070b4c55a"), "00112233445566778899aabbccddeeff"},
      {"Fips192Decrypt", CipherMode::EcbDecrypt, "000102030405060708090a0b0c0d0e0f1011121314151617", nullptr,
       Hex("dda97ca4864cdfe06eaf70a0ec0d7191"), "00112233445566778899aabbccddeeff"},
      {"Fips256Decrypt", CipherMode::EcbDecrypt, kFipsKey256, nullptr, Hex("8ea2b7ca516745bfeafc49904b496089"),
       "00112233445566778899aabbccddeeff"},
      {"Ecb128ThreeBlocks", CipherMode::EcbEncrypt, "000102030405060708090a0b0c0d0e0f", nullptr, Counting(48),
       "0a940bb5416ef045f1c39458c653ea5a 07feef74e1d5036e900eee118e949293 5be87e2e5b447c944b21c9af7756c0d8"},
      {"Ofb256PartialLastBlock", CipherMode::Ofb256, kKey256, kIv, Counting(100),
       "cbe8a280aa849dc23c682691af665d1d 3b3d5f7a01b447c1f111ac8be7c4552e 08ecfdb20024e2535204f5255bbe873d "
       "e0ad2c178215efb311183e548c7629ba 9862d56e3ebd93899fdd3d1ce19f462d f74bc9131bcf4e31a8b72d7bbfc67a0d "
       "3060121d"},
      {"Cbc256DecryptNoPadding", CipherMode::CbcDecrypt256, kKey256, kIv, Counting(32),
       "c9df9caf6b3e894f4e7b55e99ff5ef4f 7adf9e220f2e01337d382fa809b12225"},
  };
}

TEST(CryptoCipher, KnownAnswersOutOfPlaceAndInPlace) {
  for (const CipherCase& c : CipherCases()) {
    SCOPED_TRACE(c.name);
    const auto key = Hex(c.key);
    // Stays empty for ECB, so Run may be handed a null IV in that mode.
    const auto iv = c.iv ? Hex(c.iv) : std::vector<uint8_t>();
    const auto expected = Hex(c.out);
    CCipherKey cipher;
    ASSERT_TRUE(cipher.SetKey(c.mode, key.data(), key.size()));
    EXPECT_TRUE(cipher.HasKey());

    std::vector<uint8_t> out(c.in.size());
    ASSERT_TRUE(cipher.Run(iv.data(), c.in.data(), c.in.size(), out.data()));
    EXPECT_EQ(out, expected);

    // A second run with the same IV restarts the chaining and must give the
    // same bytes, also when working in place.
    std::vector<uint8_t> inPlace = c.in;
    ASSERT_TRUE(cipher.Run(iv.data(), inPlace.data(), inPlace.size(), inPlace.data()));
    EXPECT_EQ(inPlace, expected);
    if (!iv.empty()) {
      // The caller's IV must come back unchanged. If Run moved it on, the second run above would
      // have started from another block.
      EXPECT_EQ(iv, Hex(c.iv));
    }
  }
}

// OFB XORs the data with a key stream that depends on key and IV alone, so the same call encrypts
// and decrypts. 1000 bytes are 62 blocks and 8 bytes, so the short last block is covered as well.
TEST(CryptoCipher, OfbIsItsOwnInverse) {
  const auto key = Hex(kKey256);
  const auto iv = Hex(kIv);
  CCipherKey cipher;
  ASSERT_TRUE(cipher.SetKey(CipherMode::Ofb256, key.data(), key.size()));
  const auto plain = Counting(1000, 7);
  std::vector<uint8_t> data = plain;
  ASSERT_TRUE(cipher.Run(iv.data(), data.data(), data.size(), data.data()));
  // Without this check a Run that changed nothing would pass the test.
  EXPECT_NE(data, plain);
  ASSERT_TRUE(cipher.Run(iv.data(), data.data(), data.size(), data.data()));
  EXPECT_EQ(data, plain);
}

TEST(CryptoCipher, ReplacingTheKeyChangesTheOutput) {
  CCipherKey cipher;
  const auto first = Hex(kFipsKey256);
  const auto second = Hex(kKey256);
  const auto plain = Hex("00112233445566778899aabbccddeeff");
  std::vector<uint8_t> out(16);
  ASSERT_TRUE(cipher.SetKey(CipherMode::EcbEncrypt, first.data(), first.size()));
  // Set over the first key with no Clear in between. The output must not be the known answer of
  // the first key, which would mean that the old key schedule was still in use.
  ASSERT_TRUE(cipher.SetKey(CipherMode::EcbEncrypt, second.data(), second.size()));
  ASSERT_TRUE(cipher.Run(nullptr, plain.data(), plain.size(), out.data()));
  EXPECT_NE(out, Hex("8ea2b7ca516745bfeafc49904b496089"));
}

TEST(CryptoCipher, RefusedKeysLeaveNoKey) {
  // ECB takes 16, 24 or 32 bytes. The two 256-bit modes take 32 alone, so lengths that are fine
  // for ECB are refused there.
  struct Case {
    CipherMode mode;
    size_t keyLen;
    bool nullKey;
  } cases[] = {
      {CipherMode::EcbEncrypt, 15, false}, {CipherMode::EcbEncrypt, 20, false},    {CipherMode::EcbDecrypt, 33, false},
      {CipherMode::EcbEncrypt, 0, false},  {CipherMode::EcbEncrypt, 16, true},     {CipherMode::Ofb256, 16, false},
      {CipherMode::Ofb256, 24, false},     {CipherMode::CbcDecrypt256, 16, false}, {CipherMode::Ofb256, 32, true},
  };
  // 40 bytes cover the longest length tried, 33, so the refusal comes from the length and not from
  // reading past the buffer.
  const auto key = Counting(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " len " << c.keyLen);
    CCipherKey cipher;
    // A good key goes in first, so the checks below show that a refused SetKey also drops the key
    // that was there before.
    ASSERT_TRUE(cipher.SetKey(CipherMode::EcbEncrypt, key.data(), 16));
    EXPECT_FALSE(cipher.SetKey(c.mode, c.nullKey ? nullptr : key.data(), c.keyLen));
    EXPECT_FALSE(cipher.HasKey());
    uint8_t out[16] = {};
    EXPECT_FALSE(cipher.Run(key.data(), key.data(), 16, out));
  }
}

TEST(CryptoCipher, RefusedRunsLeaveOutputUntouched) {
  // ECB and CBC need whole blocks of 16, which 17, 8 and 31 are not. OFB takes any length, so its
  // row fails on the missing IV, as does the CBC row with a proper length of 32.
  struct Case {
    CipherMode mode;
    size_t len;
    bool nullIv;
  } cases[] = {
      {CipherMode::EcbEncrypt, 17, false},   {CipherMode::EcbDecrypt, 8, false}, {CipherMode::CbcDecrypt256, 31, false},
      {CipherMode::CbcDecrypt256, 32, true}, {CipherMode::Ofb256, 32, true},
  };
  const auto key = Hex(kKey256);
  const auto iv = Hex(kIv);
  const auto in = Counting(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " len " << c.len);
    CCipherKey cipher;
    ASSERT_TRUE(cipher.SetKey(c.mode, key.data(), key.size()));
    // The fill value makes a single written byte visible, so a Run that fails halfway through
    // would be caught.
    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_FALSE(cipher.Run(c.nullIv ? nullptr : iv.data(), in.data(), c.len, out.data()));
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
  }
}

TEST(CryptoCipher, ClearDropsTheKey) {
  const auto key = Hex(kKey256);
  CCipherKey cipher;
  ASSERT_TRUE(cipher.SetKey(CipherMode::Ofb256, key.data(), key.size()));
  cipher.Clear();
  EXPECT_FALSE(cipher.HasKey());
  uint8_t buffer[16] = {};
  // Without a key Run must refuse and not hand the data back as if it had been processed.
  EXPECT_FALSE(cipher.Run(key.data(), buffer, sizeof buffer, buffer));
}

// Expected digests from `openssl dgst -sha256`.
TEST(CryptoSha256, KnownDigests) {
  // The text is held in a std::string, whose data pointer is not null even when it is empty, so
  // the empty row tests length 0 and not a missing buffer.
  struct Case {
    std::string in;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"correct horse battery staple", "c4bbcb1fbec99d65bf59d85c8cb62ee2db963f0fe106f483d9afa73bd4e39a8a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    uint8_t digest[kSha256Size];
    ASSERT_TRUE(Sha256(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), digest));
    EXPECT_EQ(std::vector<uint8_t>(digest, digest + kSha256Size), Hex(c.digest));
  }
  uint8_t digest[kSha256Size];
  // A null pointer with a length above 0 is refused, since there is nothing to read the byte from.
  EXPECT_FALSE(Sha256(nullptr, 1, digest));
}

TEST(CryptoWipe, ZeroesExactlyTheRange) {
  std::vector<uint8_t> secret(32, 0xA5);
  // Bytes 4 to 27 are wiped. The four bytes left on either side catch a wipe that starts early or
  // runs on too far.
  SecureWipe(secret.data() + 4, 24);
  for (size_t i = 0; i < secret.size(); ++i) EXPECT_EQ(secret[i], i >= 4 && i < 28 ? 0 : 0xA5) << i;
  // Must return without writing, although the length is not 0.
  SecureWipe(nullptr, 10);
}

}  // namespace
}  // namespace Quenor::Zolmar::Crypto
