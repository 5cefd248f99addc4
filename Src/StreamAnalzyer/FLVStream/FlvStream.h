// FLV tag streams: Sorenson H.263, H.264 and MPEG-4 video tags, audio tags
// and script tags (only their frame rate is used). H.264 pictures leave in
// start-code form with the parameter sets in front of key frames that lack
// them; AAC frames leave with an ADTS header in front.
//
// The tag framing does not suit the byte scanner of the base, so ParseData
// walks from tag to tag and uses the base only for its other slots.
#pragma once

#include <cstdint>
#include <vector>

#include "DynBuffer.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

class CESParser;

// The fields of the AudioSpecificConfig of the last AAC configuration tag.
struct FlvAacConfig {
  uint16_t audioObjectType : 5;
  uint16_t samplingFrequencyIndex : 4;
  uint16_t channelConfiguration : 4;
  uint16_t frameLengthFlag : 1;
  uint16_t dependsOnCoreCoder : 1;
  uint16_t extensionFlag : 1;
};

class CFlvStream : public CStreamParseBase {
 public:
  CFlvStream();
  ~CFlvStream() override;
  CFlvStream(const CFlvStream&) = delete;
  CFlvStream& operator=(const CFlvStream&) = delete;

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_FLV; }
  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override;

  // The file parser re-reads frames by itself and needs what the headers
  // said: the parameter sets (start-code form) and the AAC configuration.
  // The file parser reads these on the host's thread while the parse may
  // replace them: both come as copies taken under the configuration lock.
  // CopyDecoderConfig appends the parameter sets to out (13 out of memory).
  int CopyDecoderConfig(CDynBuffer* out) const;
  FlvAacConfig GetAacConfig() const;

 private:
  struct TagHeader {
    uint32_t tagType;
    uint32_t dataSize;
    uint32_t timestamp;
    uint32_t streamId;
  };

  // The parse call once the input may hold the tag awaited.
  int ParseTags(CLogicData* input, IFrameCallBack* sink);
  // The tag header at pos, split; false when its bytes are not all in.
  static bool ReadTagHeader(CLogicData* input, int64_t pos, TagHeader* header);
  // A header a tag can start with: a known type, a body, stream id 0.
  static bool IsTagStart(const TagHeader& header);
  void ParseVideoTag(FrameInfo* frame, uint8_t* tag, const TagHeader& header);
  void ParseAudioTag(FrameInfo* frame, uint8_t* tag, const TagHeader& header);
  void ParseMetadata(FrameInfo* frame, uint8_t* tag, uint32_t dataSize);
  void StoreAVCConfig(const uint8_t* record, uint32_t length);
  bool AssembleAVC(FrameInfo* frame, const uint8_t* payload, uint32_t length);
  void BuildADTSHeader(uint32_t payloadLength);
  // Sorenson and MPEG-4 video: the body points into the tag.
  void ParseRawVideo(FrameInfo* frame, uint8_t* tag, const TagHeader& header, uint32_t encodeType);
  void ParseAacTag(FrameInfo* frame, const uint8_t* tag, const TagHeader& header);
  // Checks the length fields of a picture's units and notes where each
  // unit's start code will be (after the parameter sets when withConfig);
  // end is where the last whole unit ends. False for a picture not handed on.
  bool WalkUnits(const uint8_t* payload, uint32_t length, bool key, bool withConfig, uint32_t* end);
  // Room for the frame's own copy of length bytes, set as its data and body;
  // null without memory.
  uint8_t* PublishFrame(FrameInfo* frame, uint32_t length);
  void ApplyMetadataRate(FrameInfo* frame) const;
  void EnsureParser(uint32_t codec);

  mutable CZMMutex m_configLock;  // guards m_DecoderConfig and m_AacConfig writes and copies
  CDynBuffer m_DecoderConfig;
  CFrameHelper m_Helper;
  CESParser* m_pESParser = nullptr;
  CLinkedBuffer m_FrameCopies;
  std::vector<uint32_t> m_UnitStarts;  // of the picture being built
  FlvAacConfig m_AacConfig = {};
  uint8_t m_AdtsHeader[7] = {};
  uint32_t m_nStartCodeForm = 0;
  uint32_t m_nConfigSecondUnit = 0;  // where the PPS's start code is in m_DecoderConfig
  uint32_t m_nMetadataRate = 25;
};

}  // namespace Quenor::Zolmar
