/*
 * Runs a file parser or the stream parser over given bytes and keeps what it reports in a form
 * that can be compared after the parse. Both sinks pass each record through Keep, which copies the
 * frame and body bytes while the callback is still running. DiffFields then holds two records
 * against each other without regard to where their data lay.
 */
#include "FileHarness.h"

#include <cstring>

#include "LogicData.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "Tools/FileManipulate.h"

namespace ZolmarTest::QNAV {

using namespace Quenor::Zolmar;

namespace {

// A null pointer gives empty bytes whatever the length says, so a record reported without data can
// be kept too.
Bytes Span(const uint8_t* p, uint32_t len) { return p != nullptr ? Bytes(p, p + len) : Bytes(); }

class CStreamSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    frames.push_back(Keep(nullptr, *frame));
    return 0;
  }
  std::vector<Reported> frames;
};

FrameInfo WithoutPointers(FrameInfo f) {
  f.framebody = nullptr;
  f.framedata = nullptr;
  f.auxdata = nullptr;
  f.svacext = nullptr;
  f.packetlist = nullptr;
  return f;
}

}  // namespace

// The pointers inside r.info are stale once the callback is over. Test them against null at most,
// and take the bytes from frame and body.
Reported Keep(const IndexInfo* index, const FrameInfo& info) {
  Reported r;
  if (index != nullptr) r.index = *index;
  r.info = info;
  r.frame = Span(info.framedata, info.framedatalen);
  r.body = Span(info.framebody, info.framebodylen);
  return r;
}

int CCollectingSink::OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  frames.push_back(Keep(index, *frame));
  return 0;
}

int CCollectingSink::OnFileInfo(FileInfo* info) {
  summaries.push_back(*info);
  return 0;
}

int ParsePath(IFileAnalzyer& parser, const std::string& path, CCollectingSink& sink, int64_t sliceStart,
              int64_t sliceLength) {
  CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(path.c_str(), 0);
  // sliceStart is ignored when the whole file is parsed.
  if (sliceLength < 0) return parser.ParseFile(&file, &sink);
  return parser.ParseSlice(&file, &sink, sliceStart, sliceLength);
}

std::vector<Reported> StreamFrames(const Bytes& bytes, uint32_t keyType, const Bytes& key) {
  CQNAVStream stream;
  if (keyType != 0) stream.SetDecryptKey(keyType, key.data(), static_cast<uint32_t>(key.size()));
  CLogicData input;
  input.Init(0);
  CStreamSink sink;
  input.InputData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  stream.ParseData(&input, &sink);
  // Parsing alone may leave a last frame waiting for more input; the flush brings it out, so it
  // has to come before the frames are returned.
  stream.FlushBuffer(&input, &sink);
  return sink.frames;
}

std::string DiffFields(const FrameInfo& a, const FrameInfo& b) {
  // Two parses place their data at different addresses, so the pointers are cleared in both copies
  // before the bytes are compared.
  const FrameInfo x = WithoutPointers(a);
  const FrameInfo y = WithoutPointers(b);
  const auto* p = reinterpret_cast<const uint8_t*>(&x);
  const auto* q = reinterpret_cast<const uint8_t*>(&y);
  for (size_t i = 0; i < sizeof(FrameInfo); ++i) {
    if (p[i] != q[i]) return "byte " + std::to_string(i) + " of the record";
  }
  return "";
}

}  // namespace ZolmarTest::QNAV
