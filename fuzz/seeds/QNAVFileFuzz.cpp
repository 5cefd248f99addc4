// Writes the starting corpus of the file-road fuzz target: recordings of
// the maker's frames (mixed kinds, AES-encrypted frames, key frames), each
// behind the byte that places the slice.
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/QNAVFiles.h"

namespace {

using namespace ZolmarTest::QNAV;

std::vector<Bytes> Recordings() {
  // The same 16 bytes the fuzz target sets as its AES key, so the frame encrypted here can be
  // decrypted there.
  const Bytes aesKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Frame aes;
  aes.type = kVideoP;
  aes.seq = 4;
  aes.Tag(Tag::Aes89(0));
  aes.payload = Crypt::AesEcb(aesKey, Bytes(40, 0x22));
  const Id16 id{};
  const Id16 iv = {1};
  // Copies carry the tags of the frame they start from, so ext is cleared before the new frame
  // gets its own.
  Frame ring = aes;
  ring.type = kData;
  ring.subtype = 18;
  ring.ext.clear();
  ring.Tag(Tag::KeyB5(1, 0, 24, id, 0, iv));
  ring.payload = Payload::SubHeader21({1, 2, 3}, Bytes(20, 0x55));
  Frame keys = ring;
  keys.subtype = 22;
  keys.ext.clear();
  keys.payload = Payload::KeyData3(Payload::KeyRecord(id, {}));
  // The key frame goes in ahead of the ring frame that names the same id.
  return {MixedRecording(12).bytes, Concat({MixedRecording(2).bytes, aes.Build(), keys.Build(), ring.Build()})};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (const Bytes& recording : Recordings()) {
    // The target multiplies this byte by 7 for the slice's start: 0, 21 and 280.
    for (unsigned char selector : {0, 3, 40}) {
      const std::string path = std::string(argv[1]) + "/qnavfile-" + std::to_string(n++);
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return 1;
      const bool ok = std::fwrite(&selector, 1, 1, f) == 1 &&
                      std::fwrite(recording.data(), 1, recording.size(), f) == recording.size();
      // Closing comes first in the test, so the file is closed even after a short write, and an
      // error in flushing buffered bytes counts too.
      if (std::fclose(f) != 0 || !ok) return 1;
    }
  }
  return 0;
}
