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
  // Gives a container every value the host set for containers, whatever
  // the order of the keys.
  void Configure(CRTPMediaContainer& container) const;
  // A new container for a changed encode type. Frames reported since the
  // last packet point into the old container's buffer, so it is kept
  // until the next packet comes.
  template <class Container>
  void ChangeEncodeType(std::unique_ptr<Container>& current, std::unique_ptr<Container>& retired,
                        uint32_t& encodeType, uint32_t value);
  int ParseVideo(const uint8_t* packet, uint32_t size, IFrameCallBack* sink);
  int ParseAudio(const uint8_t* packet, uint32_t size, IFrameCallBack* sink);

  std::unique_ptr<CRTPAudioContainer> m_pAudio;
  std::unique_ptr<CRTPVideoContainer> m_pVideo;
  std::unique_ptr<CRTPAudioContainer> m_pRetiredAudio;
  std::unique_ptr<CRTPVideoContainer> m_pRetiredVideo;
  uint32_t m_nPayloadType = 0;
  uint32_t m_nEncodeType = 0;
  uint32_t m_nAudioPayloadType = 0;
  uint32_t m_nAudioEncodeType = 0;
  uint32_t m_nAudioSample = 0;
  uint32_t m_nAudioChannels = 0;
  // The container keys as the host set them.
  uint32_t m_nChannelCount = 0;
  uint32_t m_nChannelId = 0;
  bool m_bDiscard = false;
  uint32_t m_nScanMode = 0;
  uint32_t m_nFallbackRate = 0;
};

}  // namespace Quenor::Zolmar
