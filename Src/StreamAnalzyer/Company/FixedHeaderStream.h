// The rules shared by the vendor formats that write video as a chain of
// frames, each a sync word, a fixed header and one elementary-stream picture.
// A format says which words start and end its frames and reads its header
// into a FixedFrame; the scan, the length checks, the codec choice, the
// picture parse, the last-I-frame rule and the frame numbering live here once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "BoundedReader.h"
#include "ESParse/ESParser.h"
#include "FrameInfo.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

// Codec codes these formats report as their encode type.
constexpr uint32_t kFixedCodecNone = 0;
constexpr uint32_t kFixedCodecMPEG4 = 1;
constexpr uint32_t kFixedCodecH264 = 2;
constexpr uint32_t kFixedCodecH265 = 12;

// What a format makes of one header.
struct FixedFrame {
  enum class Outcome {
    Frame,   // a frame of the lengths below
    Damage,  // not a frame header: reported with status 2, its end searched
    Skip,    // not a frame: the scan moves on by dataLength bytes, nothing is reported
  };
  Outcome outcome = Outcome::Frame;
  uint32_t frametype = FRAME_TYPE_VIDEO;
  // Computed in 64 bits from the header's fields: a frame must hold its
  // header and stay within kMaxFrameLength, or it is damage.
  uint64_t headerLength = 0;  // bytes before the body
  uint64_t dataLength = 0;    // the whole frame
  // Bytes that must be in the input before the frame is built (0: the
  // frame's own length).
  uint64_t needLength = 0;
  // The frame ends at the first end word the format's IsInnerEnd accepts at
  // or after this offset (0: its length is known).
  uint64_t endSearchFrom = 0;
  bool searched = false;       // its end was found by the inner search
  bool noPointers = false;     // a record reported by its lengths only
  bool seqFromHeader = false;  // frameseq was set from the header
  bool audioCounter = false;   // numbered by the audio counter
  // Codec the header names (kFixedCodecNone: chosen from the body).
  uint32_t codec = kFixedCodecNone;
  // Picture values the header states, laid over the parsed ones.
  bool sizeFromHeader = false;
  uint32_t width = 0;
  uint32_t height = 0;
  // Rate laid over the parsed one before the last-I-frame rule, and one
  // laid over the result after it; 0 leaves the rate as it is.
  uint32_t rateBeforeKeyRule = 0;
  uint32_t rateAfterKeyRule = 0;
};

class CFixedHeaderStream : public CStreamParseBase {
 public:
  // The longest frame these formats are read with: a longer length is damage.
  static constexpr uint64_t kMaxFrameLength = 0xA00000;

  ~CFixedHeaderStream() override;

  uint32_t GetStreamType() override { return m_Shape.streamType; }
  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override;
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void SetFrameLength(uint32_t start, uint32_t endCode, uint32_t endPos, FrameInfo* frame) override;
  bool FindFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame) override;

 protected:
  enum class InnerEnd { None, End, Damage };

  struct Shape {
    uint32_t streamType;
    uint32_t headerBytes;   // read before ReadHeader is asked
    uint32_t damageLength;  // length of a damaged frame before its end search
    bool allowH265;         // DetectVideoCodec's H.265 result makes an H.265 parser
  };

  // syncs: the words that start a frame; ends: the words that end one (the
  // syncs among them); words: those an inner search stops at (IsInnerEnd
  // says what each means).
  CFixedHeaderStream(const Shape& shape, std::initializer_list<CodePattern> syncs,
                     std::initializer_list<CodePattern> ends, std::initializer_list<CodePattern> words = {});

  // Reads the shape.headerBytes header bytes of the frame that starts with
  // sync (also in m_nSyncCode); sets the frame's own fields (time stamps,
  // audio values) in frame.
  virtual FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) = 0;
  // For frames with endSearchFrom: what the word at a position means.
  virtual InnerEnd IsInnerEnd(uint32_t /*code*/) { return InnerEnd::None; }
  // A frame of known length stands when this holds for the bytes behind
  // it: by default when they begin with an end word or are not here yet.
  virtual bool FollowedByFrame(CSeamReader& seam, uint32_t next);
  // Header length the end search of a damaged frame takes off its body
  // length (0: the body length stays 0).
  virtual uint32_t EndSearchHeaderLength() { return 0; }

  // Start of the first word at or after from that IsInnerEnd accepts and
  // that ends before limit; -1 when there is none.
  int64_t FindWord(CLogicData* input, int64_t from, int64_t limit, InnerEnd* kind);

  uint32_t m_nCodec = kFixedCodecNone;

 private:
  void MarkDamage(FrameInfo* frame, uint32_t frametype) const;
  bool BuildSearchedFrame(CLogicData* input, uint32_t start, FixedFrame* f, FrameInfo* frame);
  void BeginParse() override;
  void FinishVideo(FrameInfo* frame);
  void UseCodec(uint32_t codec);

  Shape m_Shape;
  CCodePatternSet m_Syncs;
  CCodePatternSet m_Ends;
  CCodePatternSet m_Words;
  std::unique_ptr<CESParser> m_pESParser;
  // Counters (incremented before use) and the last video I frame.
  CFrameHelper m_Helper;
  // What BuildFrame learnt of the frame that CheckFrame and CallBackFrame
  // finish next.
  FixedFrame m_Pending;
  // The inner end search of a frame not complete in one call resumes where
  // it stopped: offsets from the frame start, for this call's frame at
  // position 0 and for the next call's (-1: none).
  int64_t m_nInnerResume = -1;
  int64_t m_nNextInnerResume = -1;
  // Bytes the frame at position 0 needs before it is built, for this call
  // and the next (0: none known).
  uint64_t m_nAwaited = 0;
  uint64_t m_nNextAwaited = 0;
};

}  // namespace Quenor::Zolmar
