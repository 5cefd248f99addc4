#include "Tools/ZMDecrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CryptoTestHex.h"
#include "FrameInfo.h"
#include "Tools/CryptoPrimitives.h"

namespace Quenor::Zolmar {
namespace {

using Bytes = std::vector<uint8_t>;
using ZolmarTest::Counting;
using ZolmarTest::Hex;

const char* const kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* const kIv = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
const char* const kFrameIv = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// `openssl enc -aes-256-ofb -K <key> -iv a0a1...af` over 00 01 ... 27, for
// the keys the cases below end up with.
const char* const kCipherUnderCbcUnwrapped =
    "89856fc166a5ee6eec173d3266667493 d9514c009a289579321ba89184f0c53f 06d2f62bfb6e1dee";
const char* const kCipherUnderOfbUnwrapped =
    "5e701d78817e9260a167c645e6824165 0fa8448038ff21c291fed15ef861ee0f c9ff385fb7f65322";
const char* const kCipherUnderPassPhrase97 =
    "e78a26a2d56f4f3419b20a5d17889969 fd0972ea321161dd0f0df3c7b05d2bd2 96c0255f6b8a800a";
// What unwrapping Counting(32) under kKey256 and kIv gives
// (`openssl enc -aes-256-ofb`, `openssl enc -d -aes-256-cbc -nopad`).
const char* const kOfbUnwrapped = "cbe8a280aa849dc23c682691af665d1d3b3d5f7a01b447c1f111ac8be7c4552e";
const char* const kCbcUnwrapped = "c9df9caf6b3e894f4e7b55e99ff5ef4f7adf9e220f2e01337d382fa809b12225";

Bytes KeyId(uint8_t n) { return Bytes(16, n); }
Bytes Key(uint8_t n) { return Counting(32, static_cast<uint8_t>(n * 32)); }

Bytes Record(const Bytes& keyId, const Bytes& key) {
  Bytes record(1 + keyId.size() + key.size());
  record[0] = 1;
  std::copy(keyId.begin(), keyId.end(), record.begin() + 1);
  std::copy(key.begin(), key.end(), record.begin() + 1 + static_cast<std::ptrdiff_t>(keyId.size()));
  return record;
}

// The CRC-16/ARC bit by bit, apart from the library's table.
uint16_t ReferenceCrc16(const uint8_t* data, size_t len) {
  uint16_t crc = 0;
  for (size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

uint16_t ReferenceCheck(const Bytes& keyId, const Bytes& key) {
  Bytes text{kKeyCheckLeadByte, kKeyCheckSeparator};
  text.insert(text.end(), keyId.begin(), keyId.end());
  text.push_back(kKeyCheckSeparator);
  text.insert(text.end(), key.begin(), key.end());
  EXPECT_EQ(text.size(), 51u);
  uint8_t digest[Crypto::kSha256Size];
  EXPECT_TRUE(Crypto::Sha256(text.data(), text.size(), digest));
  return ReferenceCrc16(digest, sizeof digest);
}

Bytes ReferenceOfb(const Bytes& key, const Bytes& iv, const Bytes& data) {
  Crypto::CCipherKey cipher;
  Bytes out(data.size());
  EXPECT_TRUE(cipher.SetKey(Crypto::CipherMode::Ofb256, key.data(), key.size()));
  EXPECT_TRUE(cipher.Run(iv.data(), data.data(), data.size(), out.data()));
  return out;
}

FrameInfo Frame(uint32_t encryptType, const Bytes& keyId, uint32_t keyCheck, const Bytes& iv = Hex(kFrameIv)) {
  FrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  frame.encrypttype = encryptType;
  std::memcpy(frame.keyid, keyId.data(), 16);
  frame.keycheck = keyCheck;
  std::memcpy(frame.keyiv, iv.data(), 16);
  return frame;
}

// Encrypts plain as a device would with key, then lets the ring decrypt it
// out of place; empty when the ring refuses (the output must then be left
// as it was).
Bytes RoundTrip(CZMDecrypt& ring, const FrameInfo& frame, const Bytes& key, const Bytes& plain = Counting(40)) {
  const Bytes cipher = ReferenceOfb(key, Hex(kFrameIv), plain);
  Bytes out(plain.size(), 0xEE);
  if (!ring.Decrypt(&frame, cipher.data(), static_cast<int32_t>(cipher.size()), out.data())) {
    EXPECT_EQ(out, Bytes(plain.size(), 0xEE));
    return {};
  }
  return out;
}

bool SetRecords(CZMDecrypt& ring, const std::vector<std::pair<Bytes, Bytes>>& records) {
  Bytes data;
  for (const auto& [keyId, key] : records) {
    const Bytes record = Record(keyId, key);
    data.insert(data.end(), record.begin(), record.end());
  }
  return ring.SetKey(8, data.data(), static_cast<uint32_t>(data.size()));
}

TEST(ZMDecrypt, DecryptsOpensslOfbOutputInAndOutOfPlace) {
  CZMDecrypt ring;
  const Bytes key = Hex(kKey256);
  ASSERT_TRUE(SetRecords(ring, {{KeyId(7), key}}));
  const FrameInfo frame = Frame(8, KeyId(7), ReferenceCheck(KeyId(7), key), Hex(kIv));
  // `openssl enc -aes-256-ofb` of 00 01 ... 63.
  const Bytes cipher =
      Hex("cbe8a280aa849dc23c682691af665d1d 3b3d5f7a01b447c1f111ac8be7c4552e 08ecfdb20024e2535204f5255bbe873d "
          "e0ad2c178215efb311183e548c7629ba 9862d56e3ebd93899fdd3d1ce19f462d f74bc9131bcf4e31a8b72d7bbfc67a0d "
          "3060121d");
  Bytes out(cipher.size());
  ASSERT_TRUE(ring.Decrypt(&frame, cipher.data(), static_cast<int32_t>(cipher.size()), out.data()));
  EXPECT_EQ(out, Counting(100));
  // Every frame starts again at its own IV.
  Bytes inPlace = cipher;
  ASSERT_TRUE(ring.Decrypt(&frame, inPlace.data(), static_cast<int32_t>(inPlace.size()), inPlace.data()));
  EXPECT_EQ(inPlace, Counting(100));
}

TEST(ZMDecrypt, KeyDataIsRecordsOrAPassPhrase) {
  const Bytes passPhrase97 = Counting(97, 1);  // starts with 1, but 97 is no multiple of 49
  struct Case {
    const char* name;
    Bytes data;
    int32_t type;
    bool accepted;
  } cases[] = {
      {"TwoRecordsIn98Bytes", Record(KeyId(1), Key(1)), 8, true},
      {"Ninety-sevenBytesStartingWith1", passPhrase97, 8, true},
      {"RecordWithOtherVersion", Record(KeyId(1), Key(1)), 8, true},
      {"OtherKeyType", Record(KeyId(1), Key(1)), 1, false},
      {"KeyRingBlockType", Record(KeyId(1), Key(1)), 9, false},
      {"Empty", Bytes{}, 8, false},
  };
  {
    Bytes second = Record(KeyId(2), Key(2));
    cases[0].data.insert(cases[0].data.end(), second.begin(), second.end());
    cases[2].data[0] = 2;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZMDecrypt ring;
    EXPECT_EQ(ring.SetKey(c.type, c.data.empty() ? nullptr : c.data.data(), static_cast<uint32_t>(c.data.size())),
              c.accepted);
    EXPECT_EQ(ring.HasKey(), c.accepted);
  }

  // The two records fill two slots, each with its own key id and check.
  CZMDecrypt records;
  ASSERT_TRUE(records.SetKey(8, cases[0].data.data(), 98));
  for (uint8_t n : {1, 2}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(RoundTrip(records, Frame(8, KeyId(n), ReferenceCheck(KeyId(n), Key(n))), Key(n)), Counting(40));
  }

  // A pass phrase keys the next slot with its SHA-256 (`openssl dgst
  // -sha256` of the 97 bytes), checked with an all-zero key id.
  CZMDecrypt phrase;
  ASSERT_TRUE(phrase.SetKey(8, passPhrase97.data(), 97));
  const Bytes derived = Hex("44d62ce0aea114a4580a14259e4b9b5b19fefd1a12e4c04805b44860a1739933");
  const FrameInfo frame = Frame(8, Bytes(16, 0), ReferenceCheck(Bytes(16, 0), derived));
  const Bytes cipher = Hex(kCipherUnderPassPhrase97);
  Bytes out(cipher.size());
  ASSERT_TRUE(phrase.Decrypt(&frame, cipher.data(), static_cast<int32_t>(cipher.size()), out.data()));
  EXPECT_EQ(out, Counting(40));
  // The key id inside the 97 bytes names nothing.
  EXPECT_TRUE(
      RoundTrip(phrase, Frame(8, Bytes(passPhrase97.begin() + 1, passPhrase97.begin() + 17), 0), derived).empty());
}

TEST(ZMDecrypt, PassPhraseKeepsTheSlotsKeyId) {
  CZMDecrypt ring;
  std::vector<std::pair<Bytes, Bytes>> ten;
  for (uint8_t n = 1; n <= 10; ++n) ten.push_back({KeyId(n), Key(n)});
  ASSERT_TRUE(SetRecords(ring, ten));
  // The ring is full, so the pass phrase goes to slot 0, which keeps key id 1.
  const std::string phrase = "correct horse battery staple";
  ASSERT_TRUE(ring.SetKey(8, reinterpret_cast<const uint8_t*>(phrase.data()), static_cast<uint32_t>(phrase.size())));
  const Bytes derived = Hex("c4bbcb1fbec99d65bf59d85c8cb62ee2db963f0fe106f483d9afa73bd4e39a8a");
  EXPECT_EQ(RoundTrip(ring, Frame(8, KeyId(1), ReferenceCheck(Bytes(16, 0), derived)), derived), Counting(40));
  EXPECT_TRUE(RoundTrip(ring, Frame(8, KeyId(1), ReferenceCheck(KeyId(1), Key(1))), Key(1)).empty());
}

TEST(ZMDecrypt, EleventhKeyReplacesTheFirst) {
  CZMDecrypt ring;
  std::vector<std::pair<Bytes, Bytes>> ten;
  for (uint8_t n = 1; n <= 10; ++n) ten.push_back({KeyId(n), Key(n)});
  ASSERT_TRUE(SetRecords(ring, ten));
  // Decrypt with slot 0 first, so that its prepared key is in use when the
  // slot is replaced.
  ASSERT_EQ(RoundTrip(ring, Frame(8, KeyId(1), ReferenceCheck(KeyId(1), Key(1))), Key(1)), Counting(40));
  ASSERT_TRUE(SetRecords(ring, {{KeyId(11), Key(11)}}));

  struct Case {
    uint8_t n;
    bool found;
  } cases[] = {{1, false}, {2, true}, {10, true}, {11, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.n));
    const Bytes out = RoundTrip(ring, Frame(8, KeyId(c.n), ReferenceCheck(KeyId(c.n), Key(c.n))), Key(c.n));
    EXPECT_EQ(out, c.found ? Counting(40) : Bytes{});
  }
  // An all-zero key id now reaches the eleventh key.
  EXPECT_EQ(RoundTrip(ring, Frame(8, Bytes(16, 0), ReferenceCheck(KeyId(11), Key(11))), Key(11)), Counting(40));
}

TEST(ZMDecrypt, AllZeroKeyIdUsesSlotZero) {
  CZMDecrypt ring;
  ASSERT_TRUE(SetRecords(ring, {{KeyId(0xA1), Key(1)}, {KeyId(0xB2), Key(2)}}));
  EXPECT_EQ(RoundTrip(ring, Frame(8, Bytes(16, 0), ReferenceCheck(KeyId(0xA1), Key(1))), Key(1)), Counting(40));
  // Slot 0's check value belongs to its own key id, not to the zero id.
  EXPECT_TRUE(RoundTrip(ring, Frame(8, Bytes(16, 0), ReferenceCheck(Bytes(16, 0), Key(1))), Key(1)).empty());
}

TEST(ZMDecrypt, RefusedFramesLeaveTheOutputUnwritten) {
  CZMDecrypt ring;
  ASSERT_TRUE(SetRecords(ring, {{KeyId(1), Key(1)}}));
  const uint16_t check = ReferenceCheck(KeyId(1), Key(1));
  struct Case {
    const char* name;
    FrameInfo frame;
  } cases[] = {
      {"CheckValueOffByOne", Frame(8, KeyId(1), static_cast<uint16_t>(check + 1))},
      {"UpperHalfOfCheckFieldSet", Frame(8, KeyId(1), 0x10000u | check)},
      {"UnknownKeyId", Frame(8, KeyId(2), check)},
      {"ClearFrame", Frame(0, KeyId(1), check)},
      {"EcbEncryptionType", Frame(1, KeyId(1), check)},
      {"OtherSchemeType", Frame(10, KeyId(1), check)},
      {"WrappedTypeOnAPlainSlotWithoutUnwrappingKey", Frame(9, KeyId(1), check)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RoundTrip(ring, c.frame, Key(1)).empty());
  }

  const FrameInfo good = Frame(8, KeyId(1), check);
  Bytes in = Counting(16);
  Bytes out(16, 0xEE);
  EXPECT_FALSE(ring.Decrypt(nullptr, in.data(), 16, out.data()));
  EXPECT_FALSE(ring.Decrypt(&good, nullptr, 16, out.data()));
  EXPECT_FALSE(ring.Decrypt(&good, in.data(), 16, nullptr));
  EXPECT_FALSE(ring.Decrypt(&good, in.data(), 0, out.data()));
  EXPECT_FALSE(ring.Decrypt(&good, in.data(), -1, out.data()));
  EXPECT_EQ(out, Bytes(16, 0xEE));
  EXPECT_TRUE(ring.Decrypt(&good, in.data(), 16, out.data()));
}

TEST(ZMDecrypt, EmptyRingRefusesEveryFrame) {
  CZMDecrypt ring;
  EXPECT_FALSE(ring.HasKey());
  // Slot 0 of an empty ring holds an all-zero key and check value 0; a frame
  // naming it must not pass as decrypted.
  for (uint32_t type : {8u, 9u}) {
    EXPECT_TRUE(RoundTrip(ring, Frame(type, Bytes(16, 0), 0), Bytes(32, 0)).empty());
  }
  ASSERT_TRUE(ring.SetKekMode(1));
  EXPECT_TRUE(RoundTrip(ring,
                        Frame(9, Bytes(16, 0),
                              ReferenceCheck(Bytes(16, 0), ReferenceOfb(Bytes(32, 0), Bytes(16, 0), Bytes(32, 0)))),
                        ReferenceOfb(Bytes(32, 0), Bytes(16, 0), Bytes(32, 0)))
                  .empty());
}

// The wrapped key is Counting(32); kKey256 and kIv unwrap it to kOfbUnwrapped
// or kCbcUnwrapped.
struct WrappedCase {
  const char* name;
  uint32_t wrapMode;
  uint32_t kekMode;
  bool masterKeyIsKek;  // kKey256 is the master key, else a different one
  bool kekUnderBlob;    // kKey256 joins the key-encryption-key ring under "blob-7"
  const char* selector;
  const char* unwrapped;  // null: refused
  const char* cipher;
};

const WrappedCase kWrappedCases[] = {
    {"MasterKeyOfb", 0, 1, true, false, "", kOfbUnwrapped, kCipherUnderOfbUnwrapped},
    {"MasterKeyCbc", 1, 1, true, false, "", kCbcUnwrapped, kCipherUnderCbcUnwrapped},
    {"KekByBlobOfb", 0, 0, false, true, "blob-7", kOfbUnwrapped, kCipherUnderOfbUnwrapped},
    {"KekByBlobCbc", 1, 0, false, true, "blob-7", kCbcUnwrapped, kCipherUnderCbcUnwrapped},
    {"NoBlobMatchesTheSelector", 0, 0, true, true, "blob-8", nullptr, nullptr},
    {"SelectorIsAPrefixOfTheBlob", 0, 0, true, true, "blob-", nullptr, nullptr},
    {"ModeZeroIgnoresTheMasterKey", 0, 0, true, false, "", nullptr, nullptr},
    {"UnknownWrapMode", 2, 1, true, false, "", nullptr, nullptr},
    {"UnknownKekMode", 0, 2, true, true, "blob-7", nullptr, nullptr},
};

WrappedKeyRecord Wrapped(const Bytes& wrappedKey, uint8_t id, uint32_t wrapMode, const std::string& selector) {
  WrappedKeyRecord record{};
  record.wrappedKey = wrappedKey.data();
  record.wrappedKeyLen = static_cast<int32_t>(wrappedKey.size());
  std::memcpy(record.keyId, KeyId(id).data(), 16);
  record.wrapMode = wrapMode;
  record.blob = selector.empty() ? nullptr : reinterpret_cast<const uint8_t*>(selector.data());
  record.blobLen = static_cast<int32_t>(selector.size());
  std::memcpy(record.iv, Hex(kIv).data(), 16);
  return record;
}

TEST(ZMDecrypt, WrappedKeysAreUnwrappedWithTheChosenKey) {
  const Bytes kek = Hex(kKey256);
  const Bytes otherKey(32, 0x5A);
  const Bytes wrapped = Counting(32);
  const std::string blob = "blob-7";
  for (const WrappedCase& c : kWrappedCases) {
    SCOPED_TRACE(c.name);
    CZMDecrypt ring;
    if (c.kekUnderBlob) {
      ASSERT_TRUE(ring.SetMasterKey(kek.data(), 32, reinterpret_cast<const uint8_t*>(blob.data()),
                                    static_cast<uint32_t>(blob.size())));
    }
    const Bytes& master = c.masterKeyIsKek ? kek : otherKey;
    ASSERT_TRUE(ring.SetMasterKey(master.data(), 32, nullptr, 0));
    EXPECT_FALSE(ring.HasKey());
    ASSERT_TRUE(ring.SetKekMode(c.kekMode));
    const std::string selector = c.selector;
    const WrappedKeyRecord record = Wrapped(wrapped, 3, c.wrapMode, selector);
    ASSERT_TRUE(ring.AddWrappedKey(&record));
    EXPECT_TRUE(ring.HasKey());

    const Bytes unwrapped = c.unwrapped ? Hex(c.unwrapped) : kek;
    const FrameInfo frame = Frame(9, KeyId(3), ReferenceCheck(KeyId(3), unwrapped));
    const Bytes cipher = c.cipher ? Hex(c.cipher) : Bytes(40, 0x11);
    Bytes out(cipher.size(), 0xEE);
    const bool ok = ring.Decrypt(&frame, cipher.data(), static_cast<int32_t>(cipher.size()), out.data());
    EXPECT_EQ(ok, c.unwrapped != nullptr);
    EXPECT_EQ(out, ok ? Counting(40) : Bytes(40, 0xEE));
    // The slot keeps the wrapped bytes: a second frame unwraps the same way.
    if (ok) {
      EXPECT_EQ(RoundTrip(ring, frame, unwrapped), Counting(40));
    }
  }
}

TEST(ZMDecrypt, UnsetUnwrappingKeysUnwrapNothing) {
  // Neither an unset master key nor an unfilled key-encryption-key slot (an
  // all-zero key under an all-zero blob) may unwrap a key without selector.
  const Bytes zeroKey(32, 0);
  const Bytes wrapped = Counting(32);
  const Bytes underZero = ReferenceOfb(zeroKey, Hex(kIv), wrapped);
  const FrameInfo frame = Frame(9, KeyId(3), ReferenceCheck(KeyId(3), underZero));
  CZMDecrypt ring;
  const WrappedKeyRecord record = Wrapped(wrapped, 3, 0, "");
  ASSERT_TRUE(ring.AddWrappedKey(&record));
  EXPECT_TRUE(RoundTrip(ring, frame, underZero).empty());
  ASSERT_TRUE(ring.SetKekMode(1));
  EXPECT_TRUE(RoundTrip(ring, frame, underZero).empty());
  // Once set, even an all-zero master key is the host's choice.
  ASSERT_TRUE(ring.SetMasterKey(zeroKey.data(), 32, nullptr, 0));
  EXPECT_EQ(RoundTrip(ring, frame, underZero), Counting(40));
}

TEST(ZMDecrypt, ShortFieldsAreZeroPadded) {
  // A 20-byte wrapped key is unwrapped as those bytes and 12 zeros; a
  // 5-byte selector matches a 5-byte blob.
  const Bytes kek = Hex(kKey256);
  const std::string blob = "abcde";
  CZMDecrypt ring;
  ASSERT_TRUE(ring.SetMasterKey(kek.data(), 32, reinterpret_cast<const uint8_t*>(blob.data()), 5));
  const Bytes wrapped = Counting(20);
  const WrappedKeyRecord record = Wrapped(wrapped, 4, 0, blob);
  ASSERT_TRUE(ring.AddWrappedKey(&record));

  Bytes padded = Counting(20);
  padded.resize(32, 0);
  const Bytes unwrapped = ReferenceOfb(kek, Hex(kIv), padded);
  EXPECT_EQ(RoundTrip(ring, Frame(9, KeyId(4), ReferenceCheck(KeyId(4), unwrapped)), unwrapped), Counting(40));

  // A wrapped key longer than 32 bytes contributes its first 32.
  const Bytes longWrapped = Counting(40);
  const WrappedKeyRecord longRecord = Wrapped(longWrapped, 5, 0, blob);
  ASSERT_TRUE(ring.AddWrappedKey(&longRecord));
  const Bytes fromFirst32 = Hex(kOfbUnwrapped);
  EXPECT_EQ(RoundTrip(ring, Frame(9, KeyId(5), ReferenceCheck(KeyId(5), fromFirst32)), fromFirst32), Counting(40));
}

TEST(ZMDecrypt, KekModeOtherThanZeroOrOneSticks) {
  // The master key and the blob's key differ, so the result shows which
  // one unwrapped.
  const Bytes byBlob = Hex(kKey256);
  const Bytes master(32, 0x5A);
  const std::string blob = "blob-7";
  const Bytes wrapped = Counting(32);
  const Bytes unwrappedByBlob = Hex(kOfbUnwrapped);
  const Bytes unwrappedByMaster = ReferenceOfb(master, Hex(kIv), wrapped);
  struct Case {
    const char* name;
    std::vector<uint32_t> modes;
    const Bytes* unwrapped;  // null: refused
  } cases[] = {
      {"OneThenTwoThenZeroStaysTwo", {1, 2, 0}, nullptr},
      {"TwoThenOneStaysTwo", {2, 1}, nullptr},
      {"OneThenZero", {1, 0}, &unwrappedByBlob},
      {"ZeroThenOne", {0, 1}, &unwrappedByMaster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZMDecrypt ring;
    ASSERT_TRUE(ring.SetMasterKey(byBlob.data(), 32, reinterpret_cast<const uint8_t*>(blob.data()), 6));
    ASSERT_TRUE(ring.SetMasterKey(master.data(), 32, nullptr, 0));
    const WrappedKeyRecord record = Wrapped(wrapped, 3, 0, blob);
    ASSERT_TRUE(ring.AddWrappedKey(&record));
    for (uint32_t mode : c.modes) EXPECT_TRUE(ring.SetKekMode(mode));
    for (const Bytes* candidate : {&unwrappedByBlob, &unwrappedByMaster}) {
      const Bytes out = RoundTrip(ring, Frame(9, KeyId(3), ReferenceCheck(KeyId(3), *candidate)), *candidate);
      EXPECT_EQ(out, candidate == c.unwrapped ? Counting(40) : Bytes{});
    }
  }
}

TEST(ZMDecrypt, NewUnwrappingKeysTakeEffectAfterAFrameWasDecrypted) {
  const Bytes first = Hex(kKey256);
  const Bytes second(32, 0x5A);
  const Bytes wrapped = Counting(32);
  CZMDecrypt ring;
  ASSERT_TRUE(ring.SetMasterKey(first.data(), 32, nullptr, 0));
  ASSERT_TRUE(ring.SetKekMode(1));
  const WrappedKeyRecord record = Wrapped(wrapped, 3, 0, "");
  ASSERT_TRUE(ring.AddWrappedKey(&record));
  const Bytes underFirst = Hex(kOfbUnwrapped);
  const FrameInfo frameFirst = Frame(9, KeyId(3), ReferenceCheck(KeyId(3), underFirst));
  ASSERT_EQ(RoundTrip(ring, frameFirst, underFirst), Counting(40));

  // A new master key unwraps differently from now on.
  ASSERT_TRUE(ring.SetMasterKey(second.data(), 32, nullptr, 0));
  const Bytes underSecond = ReferenceOfb(second, Hex(kIv), wrapped);
  EXPECT_TRUE(RoundTrip(ring, frameFirst, underFirst).empty());
  EXPECT_EQ(RoundTrip(ring, Frame(9, KeyId(3), ReferenceCheck(KeyId(3), underSecond)), underSecond), Counting(40));

  // Switching to choose by blob, with no blob known, refuses the frame.
  ASSERT_TRUE(ring.SetKekMode(0));
  EXPECT_TRUE(RoundTrip(ring, Frame(9, KeyId(3), ReferenceCheck(KeyId(3), underSecond)), underSecond).empty());

  // A type-8 frame on the same slot uses the stored (wrapped) bytes as key,
  // checked against the check value of the last unwrapped key.
  EXPECT_EQ(RoundTrip(ring, Frame(8, KeyId(3), ReferenceCheck(KeyId(3), underSecond)), wrapped), Counting(40));
}

TEST(ZMDecrypt, RefusedWrappedKeys) {
  const Bytes wrapped = Counting(32);
  struct Case {
    const char* name;
    void (*spoil)(WrappedKeyRecord&);
  } cases[] = {
      {"NullWrappedKey", [](WrappedKeyRecord& r) { r.wrappedKey = nullptr; }},
      {"ZeroLength", [](WrappedKeyRecord& r) { r.wrappedKeyLen = 0; }},
      {"NegativeLength", [](WrappedKeyRecord& r) { r.wrappedKeyLen = -5; }},
      {"AllZeroKeyId", [](WrappedKeyRecord& r) { std::memset(r.keyId, 0, 16); }},
      {"AllZeroIv", [](WrappedKeyRecord& r) { std::memset(r.iv, 0, 16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZMDecrypt ring;
    WrappedKeyRecord record = Wrapped(wrapped, 3, 0, "");
    c.spoil(record);
    EXPECT_FALSE(ring.AddWrappedKey(&record));
    EXPECT_FALSE(ring.HasKey());
  }
  CZMDecrypt ring;
  EXPECT_FALSE(ring.AddWrappedKey(nullptr));
}

TEST(ZMDecrypt, MasterKeyLengths) {
  const Bytes longKey = Counting(64, 0x40);
  const Bytes first32(longKey.begin(), longKey.begin() + 32);
  const Bytes wrapped = Counting(32);
  struct Case {
    const uint8_t* key;
    int32_t len;
    bool accepted;
  } cases[] = {
      {longKey.data(), 64, true}, {longKey.data(), 32, true},  {longKey.data(), 65, false},
      {longKey.data(), 0, false}, {longKey.data(), -1, false}, {nullptr, 32, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    CZMDecrypt ring;
    EXPECT_EQ(ring.SetMasterKey(c.key, c.len, nullptr, 0), c.accepted);
    EXPECT_FALSE(ring.HasKey());
    ASSERT_TRUE(ring.SetKekMode(1));
    const WrappedKeyRecord record = Wrapped(wrapped, 3, 0, "");
    ASSERT_TRUE(ring.AddWrappedKey(&record));
    // Of a longer key only the first 32 bytes count.
    const Bytes unwrapped = ReferenceOfb(first32, Hex(kIv), wrapped);
    const Bytes out = RoundTrip(ring, Frame(9, KeyId(3), ReferenceCheck(KeyId(3), unwrapped)), unwrapped);
    EXPECT_EQ(out, c.accepted ? Counting(40) : Bytes{});
  }
}

TEST(ZMDecrypt, ShortMasterKeyIsZeroPadded) {
  const Bytes key = Counting(20, 0x40);
  Bytes padded(32, 0);
  std::copy(key.begin(), key.end(), padded.begin());
  const Bytes wrapped = Counting(32);
  CZMDecrypt ring;
  ASSERT_TRUE(ring.SetMasterKey(key.data(), 20, nullptr, 0));
  ASSERT_TRUE(ring.SetKekMode(1));
  const WrappedKeyRecord record = Wrapped(wrapped, 3, 0, "");
  ASSERT_TRUE(ring.AddWrappedKey(&record));
  const Bytes unwrapped = ReferenceOfb(padded, Hex(kIv), wrapped);
  EXPECT_EQ(RoundTrip(ring, Frame(9, KeyId(3), ReferenceCheck(KeyId(3), unwrapped)), unwrapped), Counting(40));
}

// Digests from `openssl dgst -sha256`.
TEST(ZMDecrypt, DeriveKeyIsTruncatedSha256) {
  const std::string phrase = "correct horse battery staple";
  const Bytes digest = Hex("c4bbcb1fbec99d65bf59d85c8cb62ee2db963f0fe106f483d9afa73bd4e39a8a");
  const auto* in = reinterpret_cast<const uint8_t*>(phrase.data());
  const int32_t inLen = static_cast<int32_t>(phrase.size());
  struct Case {
    const char* name;
    const uint8_t* in;
    int32_t inLen;
    int32_t outLen;
    bool nullOut;
    bool ok;
    size_t written;
  } cases[] = {
      {"Whole", in, inLen, 32, false, true, 32},
      {"Truncated", in, inLen, 16, false, true, 16},
      {"LongerOutputGetsOnly32", in, inLen, 40, false, true, 32},
      {"NothingWanted", in, inLen, 0, false, true, 0},
      {"NullInput", nullptr, inLen, 32, false, false, 0},
      {"EmptyInput", in, 0, 32, false, false, 0},
      {"NegativeOutLen", in, inLen, -1, false, false, 0},
      {"NullOutput", in, inLen, 32, true, false, 0},
  };
  const CZMDecrypt ring;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(48, 0xEE);
    EXPECT_EQ(ring.DeriveKey(c.in, c.inLen, c.nullOut ? nullptr : out.data(), c.outLen), c.ok);
    Bytes expected(48, 0xEE);
    std::copy(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(c.written), expected.begin());
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
