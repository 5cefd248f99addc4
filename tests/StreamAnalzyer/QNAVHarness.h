// Feeds maker frames through CQNAVStream the way the stream analyzer does,
// in any chunking, and keeps what each reported frame said and pointed at
// (the pointers die with the next call). Shared by the QNAV test files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "fixtures/QNAVBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
class CQNAVStream;
}

namespace ZolmarTest::QNAV {

// One reported frame: the records, and copies of the bytes they point to.
struct Seen {
  Quenor::Zolmar::FrameInfo info{};
  Quenor::Zolmar::FrameExtInfo ext{};
  bool hasExt = false;
  Bytes frame;  // framedata .. framedatalen
  Bytes body;   // framebody .. framebodylen
  Bytes signature, b0, b1;  // what the extension record's pointers lead to
};

// Sets keys (or anything else) on a fresh parser before the first call.
using ParserSetup = std::function<void(Quenor::Zolmar::CQNAVStream&)>;
// Makes the fresh parser: a CQNAVStream when not given.
using ParserMaker = std::function<std::unique_ptr<Quenor::Zolmar::CQNAVStream>()>;

// Feeds stream to a fresh parser cut as chunking says (one of the
// feeder's chunkings). Each chunk is a separate const block that is checked
// to be unchanged after its call.
std::vector<Seen> Feed(const Bytes& stream, size_t chunking, const ParserSetup& setup = {},
                       const ParserMaker& make = {});

// Feeds stream in every chunking, expects identical frames each way and
// returns them.
std::vector<Seen> FeedAll(const Bytes& stream, const ParserSetup& setup = {}, const ParserMaker& make = {});

// A video frame of the given kind and sequence under magic, with a 32-byte
// body.
Frame VideoFrame(uint8_t type = kVideoI, uint32_t seq = 0, const std::string& magic = "QNAV");

// Feeds a stream of one frame in every way and returns that frame; there
// must be exactly one.
Seen FeedOne(const Bytes& stream, const ParserSetup& setup = {}, const ParserMaker& make = {});

// A packed record's field as a value: gtest binds its arguments to
// references, which a packed field cannot give.
template <typename T>
T Val(T value) {
  return value;
}

// Records equal in every field but the pointers (whose targets Seen holds).
bool SameFrames(const std::vector<Seen>& a, const std::vector<Seen>& b, std::string* why);

// The bytes of a committed sample under tests/data.
Bytes ReadSample(const std::string& name);

}  // namespace ZolmarTest::QNAV
