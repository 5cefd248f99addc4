/*
 * Runs byte streams through a parser and turns what comes out into values that tests can keep and
 * compare. Feed drives one new parser with one way of cutting the stream, and a sink copies the
 * frames during the callbacks. FeedAll repeats this for the other chunkings and expects the same
 * frames as from the uncut stream; FeedOne adds that there is exactly one. The setup must work on
 * several parsers, since it runs once for each.
 */
#include "QNAVHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "LogicData.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "fixtures/TestData.h"

namespace ZolmarTest::QNAV {

using namespace Quenor::Zolmar;

namespace {

// A null pointer gives an empty result whatever the length says.
Bytes CopyOf(const uint8_t* p, uint32_t len) { return p ? Bytes(p, p + len) : Bytes{}; }

class CollectingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override {
    Seen s;
    s.info = *frame;
    s.frame = CopyOf(frame->framedata, frame->framedatalen);
    s.body = CopyOf(frame->framebody, frame->framebodylen);
    if (ext != nullptr) {
      // Tells a frame without extension data from one whose extension record is all zero.
      s.hasExt = true;
      s.ext = *ext;
      s.signature = CopyOf(ext->digtalsignatureencdecptr, ext->digtalsignatureencdeclen);
      s.b0 = CopyOf(ext->tagb0data, ext->tagb0kind);
      s.b1 = CopyOf(ext->tagb1data, ext->tagb1len);
    }
    frames.push_back(std::move(s));
    return 0;
  }
  std::vector<Seen> frames;
};

// Addresses differ from run to run, so they are cleared in a copy before records are compared as
// raw memory. Frame and body bytes are compared separately.
FrameInfo WithoutPointers(FrameInfo f) {
  f.framebody = f.framedata = f.auxdata = f.svacext = nullptr;
  f.packetlist = nullptr;
  return f;
}

FrameExtInfo WithoutPointers(FrameExtInfo e) {
  e.digtalsignatureencdecptr = e.tagb0data = e.tagb1data = nullptr;
  return e;
}

}  // namespace

std::vector<Seen> Feed(const Bytes& stream, size_t chunking, const ParserSetup& setup, const ParserMaker& make) {
  std::unique_ptr<CQNAVStream> made = make ? make() : std::make_unique<CQNAVStream>();
  CQNAVStream& parser = *made;
  if (setup) setup(parser);
  CLogicData input;
  CollectingSink sink;
  size_t done = 0;
  for (size_t n : ChunkSizes(stream.size(), chunking)) {
    // Each block is a separate allocation of exactly its own size, so consecutive blocks are not
    // adjacent parts of one buffer.
    const Bytes block(stream.begin() + static_cast<std::ptrdiff_t>(done),
                      stream.begin() + static_cast<std::ptrdiff_t>(done + n));
    const Bytes before = block;
    input.InputData(block.data(), static_cast<uint32_t>(block.size()));
    parser.ParseData(&input, &sink);
    if (block != before) ADD_FAILURE() << "the host's block was written at offset " << done;
    done += n;
  }
  return sink.frames;
}

bool SameFrames(const std::vector<Seen>& a, const std::vector<Seen>& b, std::string* why) {
  // Equal counts are needed before the loop, which uses one index for both lists.
  if (a.size() != b.size()) {
    *why = "frame count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const FrameInfo fa = WithoutPointers(a[i].info), fb = WithoutPointers(b[i].info);
    const FrameExtInfo ea = WithoutPointers(a[i].ext), eb = WithoutPointers(b[i].ext);
    const bool same = std::memcmp(&fa, &fb, sizeof fa) == 0 && std::memcmp(&ea, &eb, sizeof ea) == 0 &&
                      a[i].hasExt == b[i].hasExt && a[i].frame == b[i].frame && a[i].body == b[i].body &&
                      a[i].signature == b[i].signature && a[i].b0 == b[i].b0 && a[i].b1 == b[i].b1;
    if (!same) {
      *why = "frame " + std::to_string(i) + " differs";
      return false;
    }
  }
  return true;
}

std::vector<Seen> FeedAll(const Bytes& stream, const ParserSetup& setup, const ParserMaker& make) {
  const std::vector<Seen> whole = Feed(stream, 0, setup, make);
  for (size_t c : kAllChunkings) {
    if (c == 0) continue;
    std::string why;
    // EXPECT lets the remaining chunkings run after a mismatch, so one run names all that differ.
    EXPECT_TRUE(SameFrames(whole, Feed(stream, c, setup, make), &why)) << ChunkingName(c) << ": " << why;
  }
  return whole;
}

Frame VideoFrame(uint8_t type, uint32_t seq, const std::string& magic) {
  Frame f;
  f.magic = magic;
  f.type = type;
  f.seq = seq;
  f.payload = Bytes(32, 0x5A);
  return f;
}

Seen FeedOne(const Bytes& stream, const ParserSetup& setup, const ParserMaker& make) {
  const std::vector<Seen> seen = FeedAll(stream, setup, make);
  EXPECT_EQ(seen.size(), 1u);
  // An empty record stands in when nothing was parsed, so the test fails on its expectations
  // instead of indexing an empty list.
  return seen.empty() ? Seen{} : seen[0];
}

Bytes ReadSample(const std::string& name) {
  std::ifstream in(DataPath(name), std::ios::binary);
  // A missing sample marks the test as failed but still returns, with no bytes.
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ZolmarTest::QNAV
