// Hik's program stream: a 40-byte "IMKH" media header, then an MPEG-2
// program stream with Hik's descriptors in its stream map. In stream mode the
// program-stream parser reads it once the header (or a first pack) is found;
// file parsers that read one recorded frame at a time hand it whole to the
// frame demultiplexer instead, through InputFrame or InputFrameWithIndex.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "FileAnalzyer/IndexList.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/MPEG-2/MPEG2PSDemux.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CHikPsStream : public CStreamParseBase {
 public:
  CHikPsStream();

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_HIKPS; }
  // The program-stream parser holds its last frame until the end.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  bool IsSyncCode(uint32_t /*code*/) override { return true; }
  bool BuildFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {
    return true;
  }
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return true; }
  void ResetParse() override;

  // One whole program-stream frame in frame->framedata: the frames found in
  // it go to sink. 6 for a null record or framedata.
  uint32_t InputFrame(FrameInfo* frame, IFrameCallBack* sink);
  // The same for a frame read by index: each frame found goes to sink's
  // OnFrameIndex with index, its data the frame handed in, its body what
  // was found. 6 when any pointer or framedata is null.
  uint32_t InputFrameWithIndex(IndexInfo* index, FrameInfo* frame, IIndexCallBack* sink);
  // A frame of the demultiplexer: copied, numbered and passed on.
  int OnDemuxFrame(FrameInfo* frame);

 private:
  // Finds the media header or the first pack; false while neither is whole
  // in the input (what cannot begin one is dropped).
  bool FindHeader(CLogicData* input);

  void Demux(const FrameInfo& frame);

  CPSStream m_PSStream;
  CMPEG2PSDemux m_Demux;
  bool m_bHeaderFound = false;
  CLinkedBuffer m_Copies;
  uint32_t m_nVideoSeq = 1;
  uint32_t m_nAudioSeq = 1;
  IFrameCallBack* m_pFrameSink = nullptr;
  IIndexCallBack* m_pIndexSink = nullptr;
  IndexInfo m_Index{};
  FrameInfo m_Frame{};
};

}  // namespace Quenor::Zolmar
