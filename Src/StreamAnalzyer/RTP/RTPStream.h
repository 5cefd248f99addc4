// RTP (one whole packet per ParseData call) cut into frames by the media
// container of each medium. The host names the payload and encode types of
// video and audio through text-keyed parameters; a medium without a
// container refuses its packets.
#pragma once

#include <cstdint>
#include <memory>

#include "StreamAnalzyer/RTP/RTPAudioContainer.h"
#include "StreamAnalzyer/RTP/RTPVideoContainer.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CRTPStream : public CStreamParseBase, public IFrameCallBack {
 public:
  CRTPStream() = default;
  ~CRTPStream() override = default;

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_RTP; }
  bool GetParam(const char* key, int64_t* value) override;
  bool SetParam(const char* key, int64_t value) override;
  int FlushBuffer(CLogicData* /*input*/, IFrameCallBack* /*sink*/) override { return 0; }

  bool IsSyncCode(uint32_t /*code*/) override { return true; }
  bool BuildFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {
    return true;
  }
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return true; }

  int OnFrame(FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override { return 0; }

 private:
  // The container that answers the keys shared by both media.
  CRTPMediaContainer* SharedKeyContainer() const;
  // Applies fn to each container that exists.
  template <class Fn>
  void ForEachContainer(Fn fn);

  std::unique_ptr<CRTPAudioContainer> m_pAudio;
  std::unique_ptr<CRTPVideoContainer> m_pVideo;
  uint32_t m_nPayloadType = 0;
  uint32_t m_nEncodeType = 0;
  uint32_t m_nAudioPayloadType = 0;
  uint32_t m_nAudioEncodeType = 0;
  uint32_t m_nAudioSample = 0;
  uint32_t m_nAudioChannels = 0;
};

}  // namespace Quenor::Zolmar
