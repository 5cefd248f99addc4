// Vendor frames whose pictures the parser rebuilds from units: when memory
// runs short while a picture is rebuilt, the picture is dropped, never
// handed on short of the units that did not fit. Each allocation of the
// parse is made to fail in turn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StreamAnalzyer/Company/LiyuanStream.h"
#include "StreamAnalzyer/Company/StarStream.h"
#include "StreamAnalzyer/Company/StarStreamEx.h"
#include "StreamAnalzyer/Maker/QNPSStream.h"
#include "fixtures/NothrowFailureHook.h"
#include "fixtures/QNOldBuilder.h"
#include "fixtures/StarBuilder.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/VendorPacketStreams.h"

namespace {

using namespace Quenor::Zolmar;
using namespace ZolmarTest::VendorPackets;

// A picture whose second slice makes the rebuilt picture outgrow the
// buffer's first storage: the growth can fail after the first units went in.
Bytes LargePicture() {
  Bytes au = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0A, 0xDA, 0x0F, 0x88, 0x8C, 0x04, 0x40,
              0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  au.resize(au.size() + 64, 0x5A);
  Append(au, {0, 0, 0, 1, 0x65, 0x88, 0x84});
  au.resize(au.size() + 20000, 0x5A);
  return au;
}

struct Case {
  std::string name;
  ZolmarTest::ParserMaker make;
  Bytes stream;
  Bytes body;  // of the one picture
};

std::vector<Case> Cases() {
  const Bytes au = LargePicture();
  // Units each behind a 32-bit length, from their start codes.
  Bytes lengthFields = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  for (const Bytes& unit : NalUnits(au)) {
    PutLE32(lengthFields, static_cast<uint32_t>(unit.size() + 4));
    Append(lengthFields, {0, 0, 0, 1});
    Append(lengthFields, unit);
  }
  // The next marker ends the picture.
  Bytes starEx = StarExFrame(au);
  Append(starEx, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
  const ZolmarTest::Vendor::Picture picture{au, 0, 176, 144};
  Bytes units;
  const Bytes layout = ZolmarTest::Star::UnitLayoutFrame(picture, &units);
  const Bytes star =
      ZolmarTest::Star::Container({{0, {ZolmarTest::Star::VideoEntry(picture, "SVH4", 0, layout)}, {}}}).stream;
  return {
      {"Star ex", [] { return std::unique_ptr<IStreamAnalzyer>(new CStarStreamEx()); }, starEx, au},
      {"Liyuan", [] { return std::unique_ptr<IStreamAnalzyer>(new CLiyuanStream()); },
       LiyuanFrame('@', 1, 25, lengthFields), au},
      {"Star, the Liyuan layout", [] { return std::unique_ptr<IStreamAnalzyer>(new CStarStream()); }, star, units},
  };
}

TEST(RebuiltFrameOutOfMemory, APictureIsWholeOrDropped) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const ZolmarTest::FeedResult whole = ZolmarTest::FeedStream(c.make, c.stream, 0);
    ASSERT_EQ(whole.frames.size(), 1u);
    ASSERT_EQ(whole.frames[0].body, c.body);
    for (long allowed = 0;; ++allowed) {
      SCOPED_TRACE("allocation " + std::to_string(allowed) + " fails");
      ZolmarTest::CFailNothrowAfter failure(allowed);
      const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(c.make, c.stream, 0);
      if (!failure.Failed()) break;
      ASSERT_LE(fed.frames.size(), 1u);
      if (!fed.frames.empty()) {
        EXPECT_EQ(fed.frames[0].body.size(), c.body.size());
        EXPECT_EQ(fed.frames[0].body, c.body);
      }
    }
  }
}

// The maker's program-stream variant joins the payloads of a pack's
// packets as the body: one it could not join whole goes without a body,
// as when its copy cannot be made.
TEST(RebuiltFrameOutOfMemory, APackBodyIsWholeOrNone) {
  namespace Old = ZolmarTest::Old;
  const Bytes half(10000, 0x41);
  const Bytes map = Old::QnpsMap(Old::QnesVideo(8, 176, 144, 25, 1, 0), Old::QnesAudio(14, 8000, 16, 1, 0));
  const Bytes stream = Old::QnpsPack({map, Old::QnpsPes(0xE0, half, 0), Old::QnpsPes(0xE0, half, -1)});
  Bytes body = half;
  Append(body, half);
  const auto make = [] { return std::unique_ptr<IStreamAnalzyer>(new CQNPSStream()); };
  ASSERT_EQ(ZolmarTest::FeedStream(make, stream, 0, true).frames.at(0).body, body);
  for (long allowed = 0;; ++allowed) {
    SCOPED_TRACE("allocation " + std::to_string(allowed) + " fails");
    ZolmarTest::CFailNothrowAfter failure(allowed);
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(make, stream, 0, true);
    if (!failure.Failed()) break;
    for (const ZolmarTest::FedFrame& f : fed.frames) {
      if (f.info.framebody == nullptr) {
        EXPECT_EQ(+f.info.framebodylen, 0u);
      } else {
        EXPECT_EQ(f.body, body);
      }
    }
  }
}

}  // namespace
