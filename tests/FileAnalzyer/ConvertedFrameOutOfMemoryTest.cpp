// Frames a file parser converts when read by index (the stored frame, then
// its payloads or units behind it): when memory runs short during the
// conversion, the read fails with 13, never serving a body short of what
// did not fit. Each allocation of the read is made to fail in turn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioFileHarness.h"
#include "ErrorCode.h"
#include "FileAnalzyer/ASF/ASFFile.h"
#include "FileAnalzyer/SimulateByStream/QNPSFile.h"
#include "FileHarness.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/ASFBuilder.h"
#include "fixtures/NothrowFailureHook.h"
#include "fixtures/QNOldBuilder.h"
#include "fixtures/StarBuilder.h"

namespace Quenor::Zolmar {
namespace {

using Bytes = std::vector<uint8_t>;
namespace Star = ZolmarTest::Star;

// Large enough that the converted frame outgrows the buffer's storage
// after part of it went in.
constexpr size_t kLarge = 20000;

struct Case {
  std::string name;
  std::function<std::unique_ptr<IFileAnalzyer>()> make;
  Bytes file;
  Bytes body;  // of the first frame, read by index
};

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }

Bytes LargePicture() {
  Bytes au = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  au.resize(au.size() + 64, 0x5A);
  const Bytes second = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  au.insert(au.end(), second.begin(), second.end());
  au.resize(au.size() + kLarge, 0x5A);
  return au;
}

Case StarCase(const char* name, const char* tag, bool programStream) {
  const ZolmarTest::Vendor::Picture picture{LargePicture(), 0, 176, 144};
  Bytes units;
  const Bytes frame = programStream ? Star::HikPsFrame(picture) : Star::UnitLayoutFrame(picture, &units);
  const Bytes file = Star::Container({{0, {Star::VideoEntry(picture, tag, 0, frame)}, {}}}).stream;
  return {name, [] { return std::unique_ptr<IFileAnalzyer>(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_STAR)); },
          file, programStream ? picture.bytes : units};
}

// One unit behind its length four bytes before the start code.
Case AsfN264Case() {
  Bytes unit = {0, 0, 0, 1, 0x65, 0x90};
  unit.resize(unit.size() + kLarge, 0x65);
  Bytes frame = {static_cast<uint8_t>(unit.size()), static_cast<uint8_t>(unit.size() >> 8), 0xEE, 0xEE};
  frame.insert(frame.end(), unit.begin(), unit.end());
  ZolmarTest::ASF::CAsfBuilder asf("N264", {}, 0x0006, {}, 4000);
  asf.MediaObject(1, true, 1, 3100, frame);
  return {"ASF, N264", [] { return std::unique_ptr<IFileAnalzyer>(new CASFFile()); }, asf.Build(), unit};
}

// Two video packets of one pack: their payloads joined are the body.
Case QnpsCase() {
  namespace Old = ZolmarTest::Old;
  const Bytes half = Filled(kLarge / 2, 0x41);
  const Bytes map = Old::QnpsMap(Old::QnesVideo(8, 176, 144, 25, 1, 0), Old::QnesAudio(14, 8000, 16, 1, 0));
  const Bytes pack = Old::QnpsPack({map, Old::QnpsPes(0xE0, half, 0), Old::QnpsPes(0xE0, half, -1)});
  Bytes body = half;
  body.insert(body.end(), half.begin(), half.end());
  return {"QNPS", [] { return std::unique_ptr<IFileAnalzyer>(new CQNPSFile()); }, pack, body};
}

struct Read {
  int rc = -1;
  Bytes body;
};

Read ReadFirst(IFileAnalzyer& parser) {
  IndexInfo index{};
  FrameInfo frame{};
  Read read;
  read.rc = parser.GetFrameByIndex(&index, &frame, nullptr);
  if (read.rc == 0 && frame.framebody != nullptr) read.body.assign(frame.framebody, frame.framebody + frame.framebodylen);
  return read;
}

TEST(ConvertedFrameOutOfMemory, AFrameReadByIndexIsWholeOrTheReadFails) {
  const std::vector<Case> cases = {StarCase("Star, Liyuan layout", "SVH4", false),
                                   StarCase("Star, Hik program stream", "HKH4", true), AsfN264Case(), QnpsCase()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZolmarTest::CScratchFile file(c.file);
    ASSERT_TRUE(file.Written());
    for (long allowed = -1;; ++allowed) {
      SCOPED_TRACE("allocation " + std::to_string(allowed) + " fails");
      std::unique_ptr<IFileAnalzyer> parser = c.make();
      ZolmarTest::QNAV::CCollectingSink sink;
      ASSERT_EQ(ZolmarTest::QNAV::ParsePath(*parser, file.Path(), sink), 0);
      ASSERT_FALSE(sink.frames.empty());
      ZolmarTest::CFailNothrowAfter failure(allowed);
      const Read read = ReadFirst(*parser);
      if (allowed >= 0 && !failure.Failed()) break;
      if (allowed < 0 || read.rc == 0) {
        ASSERT_EQ(read.rc, 0);
        EXPECT_EQ(read.body.size(), c.body.size());
        EXPECT_EQ(read.body, c.body);
      } else {
        EXPECT_EQ(read.rc, static_cast<int>(ZM_ERR_OUT_OF_MEMORY));
      }
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
