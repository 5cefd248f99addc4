// The file-parser object of the component interface: a file analyzer whose
// frames reach the host's callable as key maps, and whose frames can be read
// again by their index keys.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "FileAnalzyer/FileParseBase.h"
#include "ParserMethod/FileAnalyzer.h"
#include "Tools/ZMMutex.h"
#include "Zolmar/ZolmarComponent.h"

namespace Quenor::Zolmar {

class CFileParserImpl : public IFileParser {
 public:
  // Registered under "FileParser" for as long as it lives.
  class CFactory : public IFileParser::IFactory {
   public:
    CFactory();
    ~CFactory() override;
    CFactory(const CFactory&) = delete;
    CFactory& operator=(const CFactory&) = delete;
    flex_string location() override;
    IFileParser* create(const flex_string& formatName) override;
  };

  // Null when there is no memory for it.
  static CFileParserImpl* Create(const flex_string& formatName);
  CFileParserImpl(const CFileParserImpl&) = delete;
  CFileParserImpl& operator=(const CFileParserImpl&) = delete;

  void destroy() override;
  CVersion getVersion() override;
  bool open(const char* path) override;
  bool close() override;
  bool startParse(const FrameCallable& callable) override;
  bool getProcess(uint32_t& percent) override;
  bool getFrameDataByIndexInfo(ZolmarKeyMap& map, TSharedPtr<IZolmarData>& data) override;
  bool getFileInfo(ZolmarKeyMap& map) override;
  bool setExtInfo(const char* key, const void* data, uint32_t len) override;
  bool GetParseType(int* parseType) override;

  // The file analyzer's callbacks, with this object as the user value.
  static int ZM_CALL OnFileFrame(void* object, ZM_FileFrameInfo* record, ::IndexInfo* entry, uint32_t percent,
                                 void* user);
  static int ZM_CALL OnFileSummary(void* object, ::FileInfo* summary, void* user);

  // The frame and its extension record back from the public record; the
  // extension only for the key frames of the maker's formats.
  static void RecordToFrame(const ZM_FileFrameInfo& record, FrameInfo* frame, FrameExtInfo* ext);

  // Where parsers come from; the file factory unless a test supplies its
  // own parser.
  void SetParserMaker(CFileAnalyzer::ParserMaker maker) { m_pAnalyzer->SetParserMaker(maker); }

 protected:
  ~CFileParserImpl() override;

 private:
  int DeliverFrame(const ZM_FileFrameInfo* record, const IndexInfo* index, uint32_t percent);
  FileInfo Summary();

  explicit CFileParserImpl(uint32_t streamType, CFileAnalyzer* analyzer);

  // Owned; ended the way the handle table ends it: from inside one of its
  // callbacks the worker ends it once it has returned.
  CFileAnalyzer* const m_pAnalyzer;
  flex_string m_strName;
  // Shared with the call running it: a host that destroys this object from
  // inside its callable still returns through a callable that lives.
  std::shared_ptr<const FrameCallable> m_pCallable;
  // Written on the worker thread, read on the host's.
  CZMMutex m_summaryLock;
  FileInfo m_fileInfo{};
  uint32_t m_nStreamType;
  // Set by the first start: the callable the worker calls is not replaced.
  std::atomic<bool> m_bParsing{false};
};

}  // namespace Quenor::Zolmar
