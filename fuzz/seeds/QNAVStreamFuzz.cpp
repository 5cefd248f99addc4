// Writes the starting corpus of the maker-frame fuzz target: streams of
// frames that use every tag, payload form and encryption, each behind the
// byte that selects the chunk size.
#include <string>
#include <vector>

#include "SeedStreams.h"
#include "fixtures/QNAVBuilder.h"

namespace {

using namespace ZolmarTest::QNAV;

std::vector<Bytes> Streams() {
  const Id16 id{};
  const Id16 iv = {1};
  const Bytes aesKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Frame key;
  key.seq = 1;
  key.Tag(Tag::Size82(1, 1920, 1080)).Tag(Tag::Codec81(8, 25)).Tag(Tag::Svc94(2, 1)).Tag(Tag::Signature9C(3, 0, 0, {1, 2}));
  key.Tag(Tag::B0(1, {1})).Tag(Tag::B1({2})).Tag(Tag::B2(1)).Tag(Tag::B3(1, 2, 3)).Tag(Tag::B4(1, 1)).Tag(Tag::B8(4));
  key.payload = Bytes(64, 0x11);
  Frame p = key;
  p.type = kVideoP;
  p.subtype = 1;
  p.seq = 3;
  p.ext.clear();
  p.Tag(Tag::Check88(0, 2)).Tag(Tag::Channel96(0, 0)).Tag(Tag::MillisA0(5)).Tag(Tag::FlagA1(0x80));
  Frame aes;
  aes.type = kVideoP;
  aes.seq = 4;
  aes.Tag(Tag::Aes89(0));
  aes.payload = Crypt::AesEcb(aesKey, Bytes(40, 0x22));
  Frame span = aes;
  span.ext.clear();
  span.Tag(Tag::Span95(0, 4, 32)).Tag(Tag::KeyB5(1, 0, 16, id, 0, iv)).Tag(Tag::SchemeB6(1, 0, 0, id, 1, {}, iv));
  Frame audio;
  audio.type = kAudio;
  audio.Tag(Tag::Audio83(1, 10, 9)).Tag(Tag::Audio8C(2, 26, 8, 14));
  audio.payload = Bytes(32, 0x33);
  Frame attach;
  attach.type = kData;
  attach.subtype = 6;
  attach.payload = Payload::Attachment("JPEG", Bytes(20, 0x44));
  Frame sub21 = attach;
  sub21.subtype = 18;
  sub21.payload = Payload::SubHeader21({1, 2, 3}, Bytes(20, 0x55));
  Frame sub22 = attach;
  sub22.subtype = 17;
  sub22.payload = Payload::SubHeader22(Bytes(18, 6), Bytes(20, 0x66));
  Frame keys3 = attach;
  keys3.subtype = 22;
  keys3.payload = Payload::KeyData3(Payload::KeyRecord(id, {}));
  Frame keys4 = attach;
  keys4.subtype = 22;
  keys4.payload = Payload::KeyData4(1, {7}, Payload::WrappedKeyElement(0, id, iv, Bytes(32, 8)));
  return {Concat({key.Build(), p.Build(), aes.Build(), span.Build()}), Concat({audio.Build(), attach.Build()}),
          Concat({sub21.Build(), sub22.Build(), keys3.Build(), keys4.Build(), key.Build()})};
}

}  // namespace

int main(int argc, char** argv) {
  const char* corpus = ZolmarSeeds::CorpusDirectory(argc, argv);
  if (corpus == nullptr) return 2;
  int n = 0;
  for (const Bytes& stream : Streams()) {
    for (unsigned char selector = 0; selector < 6; ++selector) {
      const std::string path = ZolmarSeeds::SeedPath(corpus, "qnav", n++);
      if (!ZolmarSeeds::WriteSeed(path, {selector}, stream)) return 1;
    }
  }
  return 0;
}
