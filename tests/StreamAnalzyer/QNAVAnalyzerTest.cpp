// Maker frames through the stream analyzer as a host feeds them: the type
// judge recognises the format, the factory makes the parser, the frames
// come back from the queue, decrypted with the key the host set.
#include <gtest/gtest.h>

#include "ParserMethod/StreamAnalyzer.h"
#include "QNAVHarness.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

TEST(QNAVAnalyzer, JudgedStreamComesBackFrameByFrame) {
  const Bytes key = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Frame i;
  i.seq = 1;
  i.Tag(Tag::Size82(0, 704, 576)).Tag(Tag::Codec81(8, 25));
  i.payload = Bytes(100, 7);
  Frame p;
  p.type = kVideoP;
  p.seq = 2;
  p.Tag(Tag::Aes89(0));
  const Bytes plain(64, 9);
  p.payload = Crypt::AesEcb(key, plain);
  const Bytes stream = Concat({i.Build(), p.Build(), i.Build()});

  CStreamAnalyzer analyzer(512000);
  ASSERT_EQ(analyzer.SetDecryptKey(1, key.data(), static_cast<int32_t>(key.size())), 0);
  ASSERT_EQ(analyzer.ParseData(stream.data(), static_cast<uint32_t>(stream.size())), 0);
  FrameInfo f{};
  FrameExtInfo e{};
  ASSERT_EQ(analyzer.GetOneFrame(&f, &e), 0);
  EXPECT_EQ(Val(f.streamtype), 8u);
  EXPECT_EQ(Val(f.width), 704u);
  EXPECT_EQ(Val(f.frameseq), 1u);
  ASSERT_EQ(analyzer.GetOneFrame(&f, &e), 0);
  EXPECT_EQ(Val(f.frameseq), 2u);
  EXPECT_EQ(Val(f.width), 704u);
  EXPECT_EQ(Val(f.decrypted), 1u);
  ASSERT_EQ(Val(f.framebodylen), 64u);
  EXPECT_EQ(Bytes(f.framebody, f.framebody + 64), plain);
}

}  // namespace
}  // namespace ZolmarTest::QNAV
