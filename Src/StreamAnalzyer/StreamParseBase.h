// The common base of the byte-stream parsers: a generic scanner that finds
// a format's sync codes in the input, lets the format build (and if need be
// end-search) each frame, records where the frame lies in the input, hands
// it to the frame sink and keeps the unfinished tail for the next call.
// A format supplies only which codes start and end a frame and how a frame
// is built and checked; it knows nothing of buffers or call boundaries.
//
// How a new parser uses it:
// - Span scan: declare the sync (and end) codes with SetSyncPatterns and
//   SetEndPatterns and fill the slots; the scan looks for the codes over
//   contiguous runs and asks IsSyncCode only where one can begin. A parser
//   with a ParseData of its own finds its codes with FindCode, which names a
//   code by its first byte, as every position here does.
// - Tail keeping: every ParseData ends in KeepTail(input, keepFrom, {the
//   positions it carries to the next call}); nothing else consumes input.
// - End-search resume: a parser of its own scan that ends frames with the
//   base end search calls BeginEndSearches at the start of every ParseData
//   and SearchFrameEnd per frame, so that a long frame fed in small chunks
//   is searched once; with SetMaxFrameLength, EndSearchGaveUp tells when it
//   is damage to step over.
// - Waiting for a long frame: a parser that learns the length of a frame
//   it cannot finish yet tells AwaitInputSize and runs its parse through
//   ParseOrKeepWaiting.
// - Reading: headers are read through BoundedReader.h (a CSeamReader Window
//   over the header at the position the scan found), never through byte
//   helpers of the parser's own.
// - Raw elementary streams whose pictures end only at the units after them
//   derive from CRawNalStream and say per start code what a unit means.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "FrameInfo.h"
#include "LogicData.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/CodePatternSet.h"

namespace Quenor::Zolmar {

// The one code search of the parsers: the first position p at or after from
// whose four bytes p .. p + 3 all lie below end and form a code that
// matches set (a code is named by its first byte everywhere); its code in
// *code. -1 when there is none. It runs over the input's contiguous runs
// and gathers single bytes only for a code across the seam between them.
int64_t FindCode(CLogicData* input, const CCodePatternSet& set, int64_t from, int64_t end, uint32_t* code);

// The one way a parse call keeps its tail, the base scan's and that of every
// parser with a scan of its own: the input is kept from keepFrom on for the
// next call, and each position the parser carries across calls (counted
// from the front of the input; it may run negative for data already taken
// out) moves back by as many bytes. Of the positions where -1 means none
// (optional), one that is -1 stays so, and one among the bytes let go
// becomes -1. Returns the input's Consume result.
// Inline: every parse call of every parser ends here.
inline int KeepTail(CLogicData* input, int64_t keepFrom, std::initializer_list<int64_t*> positions = {},
                    std::initializer_list<int64_t*> optional = {}) {
  const int result = input->Consume(static_cast<int32_t>(keepFrom));
  for (int64_t* position : positions) *position -= keepFrom;
  for (int64_t* position : optional) {
    if (*position >= 0) *position = *position >= keepFrom ? *position - keepFrom : -1;
  }
  return result;
}

class CStreamParseBase : public IStreamAnalzyer {
 public:
  CStreamParseBase() = default;
  ~CStreamParseBase() override = default;

  // Slots 1 to 7 are those of IStreamAnalzyer.
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;

  // Slot 8: true when a frame starts with the code of the last four bytes;
  // may remember the code in m_nSyncCode for BuildFrame.
  virtual bool IsSyncCode(uint32_t code) = 0;
  // Slot 9: fills the zeroed records for the frame whose sync code begins
  // at start. false: the frame is not complete in the input yet. true: it
  // has set framedatalen (at least 1) or set valid to 2 for an end search.
  virtual bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) = 0;
  // Slot 10: asked only when BuildFrame left valid 0; may set it to 2.
  virtual void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) = 0;
  // Slot 11: true when the code ends a frame (for the end search).
  virtual bool IsFrameEndCode(uint32_t code) = 0;
  // Slot 12: the single point through which frames leave the parser.
  virtual void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext);
  // Slot 13: at the start of every ParseData.
  virtual void BeginParse() {}
  // Slot 14: the frame ends right before the end code that begins at
  // endPos - 3.
  virtual void SetFrameLength(uint32_t start, uint32_t endCode, uint32_t endPos, FrameInfo* frame);
  // Slot 15: at the end of every ParseData.
  virtual void EndParse() {}
  // Slot 16: searches the first end code that begins at least four bytes
  // after start; false when there is none in the input yet.
  virtual bool FindFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame);
  // Slot 17.
  virtual bool IsValid() { return true; }

  // Subclasses that keep scan state of their own override this and call
  // it.
  void ResetParse() override;

 protected:
  // The codes IsSyncCode and IsFrameEndCode can accept, as a superset: the
  // scanner asks them only where a matching code ends, found by a search
  // over contiguous memory. Without patterns they are asked after every
  // byte, so every format that uses the scanner should declare them.
  // false for more than CCodePatternSet::kMaxPatterns patterns.
  bool SetSyncPatterns(std::initializer_list<CodePattern> patterns) { return m_SyncPatterns.Assign(patterns); }
  bool SetEndPatterns(std::initializer_list<CodePattern> patterns) { return m_EndPatterns.Assign(patterns); }
  // The base end search looks no further than this many bytes from a
  // frame's start (-1: to the end of the input), so that an end that does
  // not come never holds more than that.
  void SetMaxFrameLength(int64_t length) { m_nMaxFrameLength = length; }

  // For parsers with a scan of their own that use the base end search: call
  // BeginEndSearches at the start of every ParseData and SearchFrameEnd for
  // each frame, so that the search of a frame left open at position 0 goes
  // on where the last call's search stopped.
  void BeginEndSearches();
  bool SearchFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame);
  // After SearchFrameEnd failed: true when the input holds the whole of
  // the longest frame and no end was found in it.
  bool EndSearchGaveUp() const { return m_bEndSearchGaveUp; }

  // In place of ParseData, for a format that knows the frame at position 0
  // still lacks bytes (it found its length on an earlier call): the same
  // outcome, every byte kept and nothing reported, without scanning again.
  int KeepWaiting(CLogicData* input, IFrameCallBack* sink);
  // A format that stops at a frame lacking bytes, kept from its first byte
  // so that it begins the next input, and that knows the frame's length
  // says so here: the input size to wait for.
  void AwaitInputSize(int64_t size) { m_nAwaitedSize = size; }
  // A format's whole parse call: parse() runs unless the input is still
  // shorter than the awaited size, in which case the call keeps waiting, so
  // that a frame split over many network-sized inputs is looked at again
  // only once the input can hold it. A call that fails (the tail was not
  // kept) forgets the size: the frame does not begin the next input.
  template <typename Parse>
  int ParseOrKeepWaiting(CLogicData* input, IFrameCallBack* sink, Parse&& parse) {
    const int result = StillAwaiting(input) ? KeepWaiting(input, sink) : parse();
    if (result != 0) m_nAwaitedSize = 0;
    return result;
  }

  IFrameCallBack* m_pCallBack = nullptr;
  uint32_t m_nSyncCode = 0;

 private:
  // true while the input is shorter than the awaited size; otherwise the
  // size is forgotten, as the frame is complete or was never kept.
  bool StillAwaiting(CLogicData* input) {
    if (input != nullptr && m_nAwaitedSize > int64_t{input->GetSize()}) return true;
    m_nAwaitedSize = 0;
    return false;
  }
  // Bytes at the front of this call's input that are the tail of a frame
  // reported by the previous call.
  int64_t HeldFrameBytes(CLogicData* input);
  // EndParse, then keeps the input from keepFrom; frameEnd is where the
  // last reported frame ended.
  int FinishParse(CLogicData* input, int64_t keepFrom, int64_t frameEnd);

  static constexpr int64_t kMaxHeld = 4;

  CCodePatternSet m_SyncPatterns;
  CCodePatternSet m_EndPatterns;
  // A frame whose end was not found yet is searched again on the next call
  // from where this call's search stopped, not from its start, so that a
  // large frame fed in small chunks costs time in proportion to its size.
  // m_nEndSearchedTo: first code start the base end search has not examined
  // (-1: none failed); m_nNextEndResume: that position relative to the
  // frame start, for the next call; m_nEndResume: the same for the frame at
  // position 0 of the current call (-1: none).
  int64_t m_nEndSearchedTo = -1;
  int64_t m_nMaxFrameLength = -1;
  bool m_bEndSearchGaveUp = false;
  int64_t m_nEndResume = -1;
  int64_t m_nNextEndResume = -1;
  // The kept tail of the last frame of the previous call, to be recognised
  // (and not scanned again) at the front of the next input.
  uint8_t m_HeldBytes[kMaxHeld] = {};
  uint32_t m_nHeldCount = 0;
  // Of the frame that begins the input and lacks bytes, the input size to
  // wait for (0: none awaited).
  int64_t m_nAwaitedSize = 0;
};

}  // namespace Quenor::Zolmar
