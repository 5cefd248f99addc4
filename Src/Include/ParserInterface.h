// The interfaces that join the analyzers to the parsers: what a byte-stream
// parser and a file parser are, the sinks they hand frames to, and the
// last-error query of the analyzers. The slot order is part of the contract
// with the component objects built over them, so slots are only ever added
// at the end.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

class CLogicData;
class IFileManipulate;
template <typename T>
class CZMSmartPtr;
struct FrameInfo;
struct FrameExtInfo;
struct IndexInfo;
struct FileInfo;

// Receives every frame a stream parser cuts, in stream order. The records
// belong to the caller and live only for the call; a sink that keeps them
// copies them.
class IFrameCallBack {
 public:
  virtual ~IFrameCallBack() = default;
  virtual int OnFrame(FrameInfo* frame, FrameExtInfo* ext) = 0;
};

class IStreamAnalzyer {
 public:
  virtual ~IStreamAnalzyer() = default;
  // Hands every complete frame in input to sink (used only during the call)
  // and leaves the unconsumed tail in input for the next call.
  virtual int ParseData(CLogicData* input, IFrameCallBack* sink) = 0;
  virtual uint32_t GetStreamType() = 0;
  virtual bool GetParam(const char* /*key*/, int64_t* /*value*/) { return true; }
  virtual bool SetParam(const char* /*key*/, int64_t /*value*/) { return true; }
  // Called once, right after creation.
  virtual int Init() { return 0; }
  // Hands on the frame still held at the end of the data.
  virtual int FlushBuffer(CLogicData* /*input*/, IFrameCallBack* /*sink*/) { return 0; }
  virtual int SetDecryptKey(uint32_t /*keyType*/, const void* /*key*/, uint32_t /*length*/) { return 0; }
  // The caller has emptied the input: every position and every frame in
  // progress the parser remembers from it is forgotten, so the next input
  // is read as a stream that begins there. What the stream said of itself
  // (headers, parameter sets, keys, parameters) and the counters stay.
  virtual void ResetParse() {}
};

// Receives what a file parser indexes, on the parse thread.
class IIndexCallBack {
 public:
  virtual ~IIndexCallBack() = default;
  // A negative result asks the parser to stop reading frame data.
  virtual int OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) = 0;
  // Once, when the whole file has been parsed.
  virtual int OnFileInfo(FileInfo* info) = 0;
};

class IFileAnalzyer {
 public:
  virtual ~IFileAnalzyer() = default;
  virtual int ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) = 0;
  virtual int ParseSlice(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, int64_t offset,
                         int64_t length) = 0;
  // Slots 3, 4, 6, 7 and 8 may be called from the host's thread while a
  // parse runs on the worker thread.
  virtual int GetProcess(uint32_t* percent) = 0;
  virtual int GetFrameByIndex(IndexInfo* entry, FrameInfo* frame, FrameExtInfo* ext) = 0;
  virtual void Stop() = 0;
  virtual int GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) = 0;
  virtual int GetIndexCount(uint32_t frameTypeMask, uint32_t* count) = 0;
  // Either array may be null.
  virtual int GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max,
                          uint32_t* got) = 0;
  virtual int SetDecryptKey(uint32_t /*keyType*/, const void* /*key*/, uint32_t /*length*/) { return 0; }
  virtual int SetParam(int32_t /*option*/, int64_t /*arg1*/, int64_t /*arg2*/) { return 0; }
};

class IGetError {
 public:
  virtual ~IGetError() = default;
  virtual uint32_t GetLastError() = 0;
};

// The last error of an analyzer.
class CError {
 public:
  virtual ~CError() = default;
  uint32_t GetErrorCode() const { return m_nErrorCode; }
  void SetErrorCode(uint32_t code) { m_nErrorCode = code; }

 private:
  uint32_t m_nErrorCode = 0;
};

}  // namespace Quenor::Zolmar
