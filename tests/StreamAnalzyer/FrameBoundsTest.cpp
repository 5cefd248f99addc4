// Inputs on which a parser handed out more than it holds: each is fed to the
// stream analyzer with its type named, whole and in every chunking, and every
// frame must point only at bytes of the call's block or of the parser, with
// its body inside the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What is wrong with a frame, or empty.
std::string FrameFault(const FrameInfo& f, const uint8_t* block, size_t blockLen) {
  const auto inside = [](const uint8_t* p, size_t n, const uint8_t* from, size_t len) {
    return p >= from && p + n <= from + len;
  };
  if (f.framedata == nullptr && f.framedatalen != 0) return "a frame length without bytes";
  if (f.framebody == nullptr && f.framebodylen != 0) return "a body length without bytes";
  if (f.framebodylen != 0 && !inside(f.framebody, f.framebodylen, f.framedata, f.framedatalen)) {
    return "body of " + std::to_string(f.framebodylen) + " bytes outside a frame of " +
           std::to_string(f.framedatalen);
  }
  const bool intoBlock = f.framedata < block + blockLen && f.framedata + f.framedatalen > block;
  if (intoBlock && !inside(f.framedata, f.framedatalen, block, blockLen)) return "frame past the block";
  return {};
}

// Feeds bytes cut as chunking says; each block is a copy of its own that
// lives only for its call.
std::string FeedAndCheck(uint32_t type, const Bytes& stream, size_t chunking) {
  CStreamAnalyzer analyzer(512000);
  analyzer.SetStreamType(type);
  size_t frames = 0;
  for (size_t at = 0; at < stream.size();) {
    size_t n = chunking == 0 ? stream.size() : chunking == ZolmarTest::kRandomChunks ? 1 + at % 997 : chunking;
    n = std::min(n, stream.size() - at);
    const Bytes block(stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    analyzer.ParseData(block.data(), static_cast<uint32_t>(block.size()));
    FrameInfo frame{};
    FrameExtInfo ext{};
    while (analyzer.GetOneFrame(&frame, &ext) == 0) {
      ++frames;
      const std::string fault = FrameFault(frame, block.data(), block.size());
      if (!fault.empty()) return "frame " + std::to_string(frames) + ": " + fault;
      frame = FrameInfo{};
      ext = FrameExtInfo{};
    }
  }
  return frames == 0 ? "no frame" : "";
}

struct BoundsCase {
  const char* what;
  uint32_t type;
  Bytes stream;
};

TEST(FrameBounds, WhatAFrameHandsOutLiesInsideItsBytes) {
  // A raw MPEG-4 audio header with a payload length of 100 whose next header
  // is missing: the frame ends at the next audio start code 40 bytes on.
  const Bytes audio = {0x00, 0x00, 0x01, 0xF0, 0x10, 0x01, 100, 0x00};
  const Bytes shortAudio = {0x00, 0x00, 0x01, 0xF0, 0x10, 0x01, 4, 0x00, 1, 2, 3, 4};
  const BoundsCase cases[] = {
      {"audio frame cut by the end search", STREAM_TYPE_MPEG4,
       Cat({audio, Bytes(32, 0x11), shortAudio, shortAudio, Bytes(120, 0x22), shortAudio, shortAudio})},
  };
  for (const BoundsCase& c : cases) {
    for (size_t chunking : ZolmarTest::kAllChunkings) {
      EXPECT_EQ(FeedAndCheck(c.type, c.stream, chunking), "") << c.what << ", " << ZolmarTest::ChunkingName(chunking);
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
