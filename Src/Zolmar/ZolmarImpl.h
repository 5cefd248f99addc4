// The stream-parser object of the component interface: a thin layer over a
// stream analyzer that speaks the component numbering and reports failures
// as the support library's last error.
#pragma once

#include <cstdint>
#include <deque>

#include "FrameInfo.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "Zolmar/ZolmarComponent.h"

namespace Quenor::Zolmar {

class CZolmarImpl : public IZolmar {
 public:
  // Registered under "Zolmar" for as long as it lives.
  class CFactory : public IZolmar::IFactory {
   public:
    CFactory();
    ~CFactory() override;
    CFactory(const CFactory&) = delete;
    CFactory& operator=(const CFactory&) = delete;
    flex_string location() override;
    IZolmar* create(const flex_string& formatName) override;
  };

  static constexpr uint32_t kBufferSize = 512000;

  explicit CZolmarImpl(const flex_string& formatName);

  void destroy() override;
  CVersion getVersion() override;
  bool put(Memory::CPacket& packet) override;
  bool put(const void* data, uint32_t len) override;
  bool get(ComponentFrameInfo& info, std::deque<Memory::CPacket>& packets) override;
  bool get(ZolmarKeyMap& map, TSharedPtr<IZolmarData>& data) override;
  bool clearBuffer() override;
  bool setParam(const char* key, int64_t value) override;
  bool getParam(const char* key, int64_t& value) override;
  bool setExtInfo(const char* key, const void* data, uint32_t len) override;
  bool GetParseType(int* parseType) override;

  // Moves the packets of a frame assembled from packet input to the back of
  // packets and frees the frame's packet array (the frame's receiver owns
  // it). False when the queue could not take them all.
  static bool TakePackets(FrameInfo* frame, std::deque<Memory::CPacket>* packets);

  // Where parsers come from; the stream factory unless a test supplies its
  // own parser.
  void SetParserMaker(CStreamAnalyzer::ParserMaker maker) { m_analyzer.SetParserMaker(maker); }

 protected:
  ~CZolmarImpl() override;

 private:
  int SetKey(const char* key, const void* data, uint32_t len);

  CStreamAnalyzer m_analyzer;
};

}  // namespace Quenor::Zolmar
