// The fixed-header vendor formats. Each is its sync words and its header
// read into a FixedFrame; everything they share is CFixedHeaderStream.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/Company/FixedHeaderStream.h"

namespace Quenor::Zolmar {

class CDvrStream : public CFixedHeaderStream {
 public:
  CDvrStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
  uint32_t EndSearchHeaderLength() override { return 16; }
};

// The codec is named by a file tag ("DALI264", "DALIMP4") that may come
// before any frame; each codec has its own header.
class CDaliStream : public CFixedHeaderStream {
 public:
  CDaliStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
  uint32_t EndSearchHeaderLength() override;

 private:
  uint32_t m_nTagCodec = kFixedCodecH264;
};

// Frames follow a stream header (00 00 01 C6) that gives the video frame
// rate and the audio sample rate; nothing before it or the first frame is
// read.
class CHengYiStream : public CFixedHeaderStream {
 public:
  CHengYiStream();
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  // Looks for the stream header or the first frame; false (the input
  // consumed as far as nothing can start in it) while neither is complete.
  virtual bool FindStreamHeader(CLogicData* input);

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
  InnerEnd IsInnerEnd(uint32_t code) override;

 private:
  bool m_bStarted = false;
  uint32_t m_nVideoRate = 0;
  uint32_t m_nSampleRate = 0;
};

class CHuangHeStream : public CFixedHeaderStream {
 public:
  CHuangHeStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
};

class CLangChiStream : public CFixedHeaderStream {
 public:
  CLangChiStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
};

class CLvffStream : public CFixedHeaderStream {
 public:
  CLvffStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
};

// A frame runs up to the next chunk word; no length is read.
class CMdvrxStream : public CFixedHeaderStream {
 public:
  CMdvrxStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
  InnerEnd IsInnerEnd(uint32_t code) override;
};

class CPu8000Stream : public CFixedHeaderStream {
 public:
  CPu8000Stream();
  // A damaged frame is reported as its first 8 bytes: there is nothing to
  // search.
  bool FindFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame) override;

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
  bool FollowedByFrame(CSeamReader& seam, uint32_t next) override;
};

class CSanliStream : public CFixedHeaderStream {
 public:
  CSanliStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
};

// Three record kinds, told by their sync word: video, G.711 audio and a
// 48-byte record without data.
class CTdwyStream : public CFixedHeaderStream {
 public:
  CTdwyStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
};

// A frame runs up to the next "JVS" word; "SKIP" before it marks damage.
class CZwsjStream : public CFixedHeaderStream {
 public:
  CZwsjStream();

 protected:
  FixedFrame ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) override;
  InnerEnd IsInnerEnd(uint32_t code) override;
};

}  // namespace Quenor::Zolmar
