// Zolmar inside the component framework: the stream-parser object IZolmar,
// the file-parser object IFileParser and the frame data object IZolmarData,
// with the factories the framework finds under "Zolmar" and "FileParser".
//
// A host calls initZolmarComponentLibrary once before it looks a factory up.
// Every operation returns a boolean; on failure the component error number
// is the support library's last error (0 success, 1 invalid handle, 2 stream
// type not supported, 3 internal thread error, 4 bad parameter, 5 file open
// error, 6 file read error, 7 stream format error, 8 internal buffer
// overflow, 9 out of memory, 10 no frame, 11 stream type not known yet).
// The reserved slots always fail with 0x10030010.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "Osmelt/Component.h"
#include "Osmelt/FlexString.h"
#include "Osmelt/Function2.h"
#include "Osmelt/Packet.h"
#include "Osmelt/SharedPtr.h"
#include "Osmelt/Version.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar {

// Frames, index entries and file summaries as text keys ("frametype",
// "width", "fileoffset", "framecount", ...) with 64-bit values.
using ZolmarKeyMap = std::map<flex_string, int64_t>;

// One frame in the component numbering.
struct ComponentFrameInfo {
  uint32_t framebodylen;
  uint32_t frametype;  // 86 video, 65 audio, 88 private data, 85 other
  uint32_t framesubtype;
  uint32_t encodetype;
  uint32_t timestamp;  // milliseconds
  uint32_t year;
  uint32_t month;
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t millisecond;
  uint32_t width;
  uint32_t height;
  uint32_t rate;
  uint32_t deinterlace;
  uint32_t samplespersec;
  uint32_t bitspersample;
  uint32_t channels;
  uint32_t bitspersec;
  uint32_t frameseq;
  uint32_t valid;   // frame status
  uint32_t filled;  // always 1
};

static_assert(sizeof(ComponentFrameInfo) == 23 * 4);

// The bytes of a frame handed out with a key map: the whole frame and its
// body. They belong to the object that produced them and stay valid until
// its next put, clearBuffer or frame read.
class IZolmarData {
 public:
  virtual ~IZolmarData() = default;
  virtual const char* getBuffer() const = 0;
  virtual uint32_t getLen() const = 0;
  virtual const char* getStreamBuffer() const = 0;
  virtual uint32_t getStreamLen() const = 0;
  virtual bool rev_func6();
  virtual bool rev_func5();
  virtual bool rev_func4();
  virtual bool rev_func3();
  virtual bool rev_func2();
  virtual bool rev_func1();
};

class CZolmarDataImpl : public IZolmarData {
 public:
  CZolmarDataImpl() = default;
  CZolmarDataImpl(const CZolmarDataImpl&) = default;
  CZolmarDataImpl& operator=(const CZolmarDataImpl&) = default;

  const char* getBuffer() const override { return m_pBuffer; }
  uint32_t getLen() const override { return m_nLen; }
  const char* getStreamBuffer() const override { return m_pStreamBuffer; }
  uint32_t getStreamLen() const override { return m_nStreamLen; }

  void setBuffer(const void* buffer, uint32_t len) {
    setPointer(buffer);
    setLen(len);
  }
  void setPointer(const void* buffer) { m_pBuffer = static_cast<const char*>(buffer); }
  void setLen(uint32_t len) { m_nLen = len; }
  void setStreamBuffer(const void* buffer, uint32_t len) {
    setStreamPointer(buffer);
    setStreamLen(len);
  }
  void setStreamPointer(const void* buffer) { m_pStreamBuffer = static_cast<const char*>(buffer); }
  void setStreamLen(uint32_t len) { m_nStreamLen = len; }

 private:
  const char* m_pBuffer = nullptr;
  uint32_t m_nLen = 0;
  const char* m_pStreamBuffer = nullptr;
  uint32_t m_nStreamLen = 0;
};

// Stream parsing: put the stream's data or packets in arrival order and
// fetch the frames of each put before the next one (the rest are dropped).
// One thread at a time per object.
class IZolmar : public Component::IUnknown {
 public:
  class IFactory : public Component::IFactoryUnknown {
   public:
    ~IFactory() override = default;
    // "Local": the objects live in the host's process.
    virtual flex_string location() = 0;
    // formatName: a stream-type name such as "PS" or "QNAV"; "UNKNOWN" or a
    // name the library does not know judges the format from the data. Null
    // when memory is short.
    virtual IZolmar* create(const flex_string& formatName) = 0;
  };

  virtual void destroy() = 0;
  virtual CVersion getVersion() = 0;
  virtual int addRef();
  virtual int release();
  virtual bool put(Memory::CPacket& packet);
  virtual bool put(const void* data, uint32_t len);
  // The oldest frame; the packets of a frame assembled from packet input go
  // to the back of packets. False (last error untouched) when none is left.
  virtual bool get(ComponentFrameInfo& info, std::deque<Memory::CPacket>& packets);
  // The oldest frame as keys written into map, its bytes in data.
  virtual bool get(ZolmarKeyMap& map, TSharedPtr<IZolmarData>& data);
  virtual bool clearBuffer();
  // Parser parameters ("rtp_payload_type", "rawaudio_sample_rate", ...);
  // "rtp_encode_type" and "rtp_audio_encode_type" take component codes.
  virtual bool setParam(const char* key, int64_t value);
  // "streamtype" answers in the component numbering.
  virtual bool getParam(const char* key, int64_t& value);
  // Decryption keys: "encryptkey_aes", "encryptkey_aes256" (key records),
  // and the 64-byte ZM_KeyBlock of "encrypttype_aes256_gdpr2",
  // "encrypttype_gm_sm1_ecb", "encrypttype_gm_sm1_ofb",
  // "encrypttype_gm_sm4_ecb" and "encrypttype_gm_sm4_ofb".
  virtual bool setExtInfo(const char* key, const void* data, uint32_t len);
  // 1 stream parsing only, 2 file parsing only, 3 both, 0 none.
  virtual bool GetParseType(int* parseType);
  virtual bool rev_func22();
  virtual bool rev_func21();
  virtual bool rev_func20();
  virtual bool rev_func19();
  virtual bool rev_func18();
  virtual bool rev_func17();
  virtual bool rev_func16();
  virtual bool rev_func15();
  virtual bool rev_func14();
  virtual bool rev_func13();
  virtual bool rev_func12();
  virtual bool rev_func11();
  virtual bool rev_func10();
  virtual bool rev_func9();
  virtual bool rev_func8();
  virtual bool rev_func7();
  virtual bool rev_func6();
  virtual bool rev_func5();
  virtual bool rev_func4();
  virtual bool rev_func3();
  virtual bool rev_func2();
  virtual bool rev_func1();

 protected:
  IZolmar() = default;
  ~IZolmar() override = default;
};

// File parsing: open a file, start the parse with a callable that gets every
// frame on the library's worker thread (keys plus "process" in percent; a
// last call with "process" 100 ends the parse), read frames again by their
// "fileindex", and read the file summary once the parse is over. Do not
// destroy the object from inside the callable.
class IFileParser : public Component::IUnknown {
 public:
  using FrameCallable = TFunction2<bool, ZolmarKeyMap&, IZolmarData&>;

  class IFactory : public Component::IFactoryUnknown {
   public:
    ~IFactory() override = default;
    virtual flex_string location() = 0;
    virtual IFileParser* create(const flex_string& formatName) = 0;
  };

  virtual void destroy() = 0;
  virtual CVersion getVersion() = 0;
  virtual int addRef();
  virtual int release();
  virtual bool open(const char* path);
  virtual bool close();
  // A callable that returns false asks the parse to stop.
  virtual bool startParse(const FrameCallable& callable);
  virtual bool getProcess(uint32_t& percent);
  // Reads "fileindex", "fileoffset" and "headerlen" (missing ones are added
  // as 0) and writes the frame's keys into the same map.
  virtual bool getFrameDataByIndexInfo(ZolmarKeyMap& map, TSharedPtr<IZolmarData>& data);
  virtual bool getFileInfo(ZolmarKeyMap& map);
  virtual bool setExtInfo(const char* key, const void* data, uint32_t len);
  virtual bool GetParseType(int* parseType);
  virtual bool rev_func23();
  virtual bool rev_func22();
  virtual bool rev_func21();
  virtual bool rev_func20();
  virtual bool rev_func19();
  virtual bool rev_func18();
  virtual bool rev_func17();
  virtual bool rev_func16();
  virtual bool rev_func15();
  virtual bool rev_func14();
  virtual bool rev_func13();
  virtual bool rev_func12();
  virtual bool rev_func11();
  virtual bool rev_func10();
  virtual bool rev_func9();
  virtual bool rev_func8();
  virtual bool rev_func7();
  virtual bool rev_func6();
  virtual bool rev_func5();
  virtual bool rev_func4();
  virtual bool rev_func3();
  virtual bool rev_func2();
  virtual bool rev_func1();

 protected:
  IFileParser() = default;
  ~IFileParser() override = default;
};

}  // namespace Quenor::Zolmar

extern "C" {
// "1.3.44.47121".
ZM_API const char* ZM_CALL GetZolmarComponentLibraryVersion(void);
// Registers the two factories (on the first call only), logs the version and
// registers the texts of the component error numbers.
ZM_API void ZM_CALL initZolmarComponentLibrary(void);
}
