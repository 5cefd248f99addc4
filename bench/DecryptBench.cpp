// Frame decryption throughput: 64 MiB cut into 64 KiB frames, decrypted in
// place the way the maker's frame parsers do it, with the key ring's
// AES-256 OFB and with the AES-128 ECB cipher.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "FrameInfo.h"
#include "Tools/Checksum.h"
#include "Tools/CryptoPrimitives.h"
#include "Tools/ZMAes.h"
#include "Tools/ZMDecrypt.h"

namespace {

using namespace Quenor::Zolmar;

// One iteration makes 1024 decrypt calls. The total must stay a multiple of the frame size, or the
// last call would run past the buffer.
constexpr size_t kTotal = size_t{64} << 20;
constexpr size_t kFrame = size_t{64} << 10;

std::vector<uint8_t> Data() {
  std::vector<uint8_t> data(kTotal);
  // The bytes start 7, 138, 13; as 131 is odd, all 256 values occur before the pattern repeats.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

uint32_t CheckValue(const uint8_t* keyId, const uint8_t* key) {
  // The 51 bytes are lead byte, separator, 16-byte key id, separator and 32-byte key. The CRC is
  // taken over the SHA-256 digest of this text, not over the text itself.
  uint8_t text[51] = {kKeyCheckLeadByte, kKeyCheckSeparator};
  std::memcpy(text + 2, keyId, 16);
  text[18] = kKeyCheckSeparator;
  std::memcpy(text + 19, key, 32);
  uint8_t digest[Crypto::kSha256Size];
  Crypto::Sha256(text, sizeof text, digest);
  return CalcCRC16(0, digest, sizeof digest);
}

void BM_KeyRingOfb256(benchmark::State& state) {
  // Byte 0 stays 1, bytes 1 to 16 are the key id and bytes 17 to 48 the key. The frame below takes
  // its id and check value from the same record, so the two agree.
  uint8_t record[49] = {1};
  for (int i = 1; i < 49; ++i) record[i] = static_cast<uint8_t>(i);
  CZMDecrypt ring;
  ring.SetKey(8, record, sizeof record);
  FrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  frame.encrypttype = 8;
  std::memcpy(frame.keyid, record + 1, 16);
  frame.keycheck = CheckValue(record + 1, record + 17);
  for (int i = 0; i < 16; ++i) frame.keyiv[i] = static_cast<uint8_t>(0xA0 + i);
  std::vector<uint8_t> data = Data();
  for (auto _ : state) {
    for (size_t at = 0; at < kTotal; at += kFrame) {
      // Source and target are the same buffer, so later iterations work on the output of earlier
      // ones; OFB's cost does not depend on the content.
      if (!ring.Decrypt(&frame, data.data() + at, static_cast<int32_t>(kFrame), data.data() + at)) {
        state.SkipWithError("decrypt refused");
        return;
      }
    }
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_KeyRingOfb256)->Unit(benchmark::kMillisecond);

void BM_AesEcb128(benchmark::State& state) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i);
  CZMAes aes;
  aes.SetKey(key, sizeof key);
  std::vector<uint8_t> data = Data();
  for (auto _ : state) {
    for (size_t at = 0; at < kTotal; at += kFrame) {
      // Set again for each call, because the call gets its address and may change it. The frame
      // size is a multiple of the 16-byte AES block, which ECB needs.
      uint32_t produced = static_cast<uint32_t>(kFrame);
      if (!aes.Decrypt(data.data() + at, static_cast<uint32_t>(kFrame), data.data() + at, &produced)) {
        state.SkipWithError("decrypt refused");
        return;
      }
    }
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_AesEcb128)->Unit(benchmark::kMillisecond);

}  // namespace
