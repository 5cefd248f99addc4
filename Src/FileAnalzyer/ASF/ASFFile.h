// The file parser of ASF files (stream type 9), as recorders and Windows
// media tools write them. The walk reads the header object, then every data
// packet in large blocks, and turns payloads into frames: the payloads of
// one media object (video objects, and audio objects fragmented over
// several payloads) are joined into one frame; an audio object carried
// whole is one frame at once; a video object is reported when the next one
// begins. Each frame keeps the file ranges of its payloads, so that a frame
// read again by index is gathered from the same bytes and shaped as the
// walk shaped it (sequence headers or an ADTS header in front). Video
// streams of another vendor's frames ("HKH4": Hik private or Hik program
// stream frames; "N264": length-prefixed H.264 units) go through that
// vendor's reader, in the walk and by index alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "DynBuffer.h"
#include "ESParse/ESParser.h"
#include "FileAnalzyer/ASF/ASFDataObjectReader.h"
#include "FileAnalzyer/ASF/ASFHeaderInfo.h"
#include "FileAnalzyer/IndexList.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/Company/HikPrivateStream.h"
#include "StreamAnalzyer/Company/HikPsStream.h"
#include "Tools/FileManipulate.h"
#include "Tools/FileReader.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

// How a frame's joined payload bytes become the frame handed out.
enum class ASFFrameShape : uint8_t {
  AsStored,
  CodecDataFirst,       // MPEG-4 key frame behind the header's sequence headers
  SequenceHeaderFirst,  // H.264 key frame behind the stored parameter-set frame
  FourthByteSet,        // H.264 P frame whose fourth byte becomes 0x61
  AdtsHeaderFirst,      // AAC frame behind a 7-byte ADTS header
};

// Decides the shape of each video frame of the walk, keeping the first
// short H.264 key frame as the sequence header of the later ones.
class CASFSeqHeaderInserter {
 public:
  explicit CASFSeqHeaderInserter(const ASFHeaderInfo* header) : m_pHeader(header) {}
  // 13 when the sequence header cannot be kept.
  int Decide(const uint8_t* frame, uint32_t length, const FrameInfo& info, ASFFrameShape* shape);
  const std::vector<uint8_t>& SequenceHeader() const { return m_sequenceHeader; }

 private:
  const ASFHeaderInfo* m_pHeader;
  std::vector<uint8_t> m_sequenceHeader;
  bool m_bStored = false;
};

class CASFFile : public IFileAnalzyer, public IASFDataObjectListener, public IIndexCallBack {
 public:
  CASFFile();
  ~CASFFile() override;
  CASFFile(const CASFFile&) = delete;
  CASFFile& operator=(const CASFFile&) = delete;

  // 6 without a file, 11 when the second handle cannot be opened, 13 when
  // the header object cannot be read or memory is short, 9 when no data
  // object follows the header; else 0.
  int ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) override;
  int ParseSlice(CZMSmartPtr<IFileManipulate>* /*file*/, IIndexCallBack* /*sink*/, int64_t /*offset*/,
                 int64_t /*length*/) override {
    return 0;
  }
  int GetProcess(uint32_t* percent) override;
  // The frame gathered again from its payloads, shaped as in the walk; its
  // data stays valid until the next call. 6 for null records, the index's
  // 14 and 17, 13 when the file no longer yields the frame's bytes.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  void Stop() override { m_dataReader.Stop(); }
  // The entry with its frame data, as GetFrameByIndex gives it.
  int GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  int GetIndexCount(uint32_t frameTypeMask, uint32_t* count) override {
    return m_index.GetIndexCount(frameTypeMask, count);
  }
  int GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max, uint32_t* got) override {
    return m_index.GetAllIndex(frameTypeMask, list, frames, max, got);
  }

  int OnPayload(ASFPayloadInfo* payload) override;

  // What a vendor's reader reports of a frame read by index: kept.
  int OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  int OnFileInfo(FileInfo* /*info*/) override { return 0; }

  // What a frame of an "HKH4" stream holds: STREAM_TYPE_HIKPS for a pack
  // start, STREAM_TYPE_HIKPRIV for a group header, else 0.
  static uint32_t DetectHikFrame(const uint8_t* data, uint32_t length);

 private:
  // How the frames of the video stream are read.
  enum VendorKind : uint32_t {
    kUndecided = 0,
    kPlain = STREAM_TYPE_ASF,
    kHikPrivate = STREAM_TYPE_HIKPRIV,
    kHikPs = STREAM_TYPE_HIKPS,
    kN264 = STREAM_TYPE_LIYUAN,
  };
  // The vendor's readers of one road: the walk's, or the reads by index',
  // so that a frame read again never changes what the walk carries from
  // frame to frame.
  struct VendorReaders {
    std::unique_ptr<CHikPsStream> ps;
    std::unique_ptr<CHikPrivateStream> priv;
    CDynBuffer converted;
  };

  struct Piece {
    int64_t offset;
    uint32_t length;
  };
  // A media object being joined.
  struct MediaObject {
    uint32_t number = 0;
    uint32_t presentationTime = 0;
    uint32_t objectSize = 0;
    bool keyFrame = false;
    uint64_t bytes = 0;
    std::vector<Piece> pieces;
    CDynBuffer data;  // the joined bytes, while frame data is loaded
  };
  // Where the frame of an index number lies, and how it was shaped.
  struct FrameRef {
    size_t firstPiece;
    uint32_t pieceCount;
    ASFFrameShape shape;
  };

  int OnVideoPayload(const ASFPayloadInfo& payload);
  int OnAudioPayload(const ASFPayloadInfo& payload);
  int AddPayload(MediaObject* object, const ASFPayloadInfo& payload);
  void MeasureFrameRate(uint32_t presentationTime);
  int EmitMediaObject();
  int EmitAudioObject();
  void SetRateAndBitDepth(FrameInfo* frame);
  // Indexes the frame with its pieces and, unless report is false, reports it.
  int IndexAndReport(IndexInfo* index, FrameInfo* frame, const MediaObject& object, ASFFrameShape shape,
                     bool extension, bool report = true);
  uint32_t SettleVendorKind(const FrameInfo& frame) const;
  // The walk's video frame through the vendor's reader, indexed and reported.
  int EmitVendorFrame(IndexInfo* index, FrameInfo* frame, ASFFrameShape shape);
  // The frame read by index through the vendor's reader; 13 when an
  // "N264" frame cannot be converted for want of memory.
  int ReadVendorFrame(IndexInfo* index, FrameInfo* frame);
  // The "N264" frame's bytes followed by its units from their start codes.
  static int ConvertN264(FrameInfo* frame, CDynBuffer* out);
  static CHikPsStream* PsReader(VendorReaders* readers);
  static CHikPrivateStream* PrivateReader(VendorReaders* readers);
  // The frame's bytes in their shape: in place, or in out. Null when
  // memory is short.
  uint8_t* ShapeFrame(ASFFrameShape shape, uint8_t* bytes, uint32_t* length, CDynBuffer* out) const;
  void FillFileInfo(FileInfo* info) const;
  static void Clear(MediaObject* object);
  // The index entry of an object: it is read again from its first piece.
  static IndexInfo IndexOf(const MediaObject& object);

  IIndexCallBack* m_pSink = nullptr;
  std::unique_ptr<CFileReader> m_pWalkReader;
  std::atomic<int64_t> m_nFileSize{1};
  std::atomic<bool> m_bWalking{false};
  std::atomic<bool> m_bDone{false};
  bool m_bFirstPayloadSeen = false;
  bool m_bLoadFrameData = true;
  int m_nError = 0;
  uint32_t m_nAudioFrameSeq = 1;
  uint32_t m_nVideoFrameSeq = 1;
  int32_t m_nMeasuredRate = -1;
  uint8_t m_nLastObjectNumber = 0;
  uint32_t m_nKeyFrameCount = 0;
  uint32_t m_nMaxFrameSize = 0;
  uint32_t m_nBitDepth = 8;
  std::unique_ptr<CESParser> m_pESParser;
  bool m_bESParserChosen = false;
  uint32_t m_nVendorKind = kUndecided;
  VendorReaders m_walkVendor;
  MediaObject m_video;
  MediaObject m_audio;
  CDynBuffer m_walkOut;

  ASFHeaderInfo m_header;
  ASFDataObjectReader m_dataReader{this};

  // Guarded by m_lock: what the host's reads by index share with the walk.
  CZMMutex m_lock;
  CZMSmartPtr<IFileManipulate> m_readFile;
  CASFSeqHeaderInserter m_inserter{&m_header};
  std::vector<Piece> m_pieces;
  std::vector<FrameRef> m_frames;
  CDynBuffer m_readBack;
  CDynBuffer m_readOut;
  VendorReaders m_readVendor;
  // What the vendor's reader reported of the frame read by index.
  FrameInfo m_lastFrame{};
  bool m_bGotFrame = false;
  CIndexList m_index;
};

}  // namespace Quenor::Zolmar
