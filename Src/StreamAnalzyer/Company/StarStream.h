// Star recorders write "FGGF" index blocks, each listing the frames that
// follow it: their sizes, time offsets, codec tags, picture sizes and kinds.
// Frames of the vendor's own H.264 layout are rebuilt, and frames of
// embedded formats (the maker's frames, Hik's private and program-stream
// frames) are handed to the matching parser before they are reported.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DynBuffer.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "LogicData.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CQNAVStream;
class CHikPrivateStream;
class CHikPsStream;

class CStarStream : public CStreamParseBase, public IFrameCallBack {
 public:
  CStarStream();
  ~CStarStream() override;
  CStarStream(const CStarStream&) = delete;
  CStarStream& operator=(const CStarStream&) = delete;

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_STAR; }
  bool IsSyncCode(uint32_t code) override { return code == kBlockMagic; }
  // Builds the first queued entry at start; false while its bytes are not
  // all in the input.
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t code) override { return code == kBlockMagic; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void BeginParse() override { m_Copies.Clear(); }
  void ResetParse() override;

  // Slot 18: reads the index block at *position. false while the block is
  // not whole in the input (*position unchanged); else *position is behind
  // the block, or behind its magic when the block is damage.
  virtual bool ParseIndexBlock(CLogicData* input, uint32_t* position);

  // The frames Hik's program-stream parser cuts from one Star frame.
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

  static constexpr uint32_t kBlockMagic = 0x46474746u;  // "FGGF"
  static constexpr uint32_t kBlockHeaderSize = 20;
  static constexpr uint32_t kEntrySize = 20;

 private:
  struct Entry {
    uint32_t size;
    uint32_t timeOffset;
    uint32_t tag;  // upper case, first letter in the high byte
    uint16_t width;
    uint16_t height;
    uint16_t kind;
  };

  void ReadEntries(const uint8_t* entries, uint32_t count);
  void HandToHikPs(FrameInfo* frame);
  void HandToHikPrivate(FrameInfo* frame);
  void HandToQNAV(FrameInfo* frame);
  // false when memory ran short: the frame is not to be reported.
  bool RebuildUnits(FrameInfo* frame);
  void Report(FrameInfo* frame);

  std::vector<Entry> m_Entries;
  size_t m_nNextEntry = 0;
  uint8_t m_BlockHeader[kBlockHeaderSize] = {};
  uint32_t m_nRate = 0;
  uint32_t m_nSequence = 0;
  std::unique_ptr<CQNAVStream> m_pQNAV;
  std::unique_ptr<CHikPrivateStream> m_pHikPrivate;
  std::unique_ptr<CHikPsStream> m_pHikPs;
  CDynBuffer m_Rebuild;
  CDynBuffer m_Scratch;
  CLinkedBuffer m_Copies;
  FrameInfo m_Outer{};
  CFrameHelper m_LastIFrame;
};

}  // namespace Quenor::Zolmar
