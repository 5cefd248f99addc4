// The tables of a transport stream and the elementary streams they announce:
// the PAT and PMT sections of their PIDs are gathered and read, one
// CTsChnStream is run per elementary PID, and the frames those report are
// given the program fields. Shared by the stream and the file parsers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "FrameInfo.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/TsChnStream.h"
#include "StreamAnalzyer/MPEG-2/TsSection.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

class CTsTables {
 public:
  // More elementary streams than any camera sends: each holds a frame
  // buffer, so a PMT listing thousands of PIDs must not create them all.
  static constexpr size_t kMaxStreams = 64;

  explicit CTsTables(IFrameCallBack* frameSink) : m_pFrameSink(frameSink) {}
  ~CTsTables() { Clear(); }
  CTsTables(const CTsTables&) = delete;
  CTsTables& operator=(const CTsTables&) = delete;

  // PID 0 and the PMT PIDs the PAT gave.
  // The file parser also asks from the host's thread, while the walk may
  // learn new PMT PIDs.
  bool IsTablePid(uint16_t pid) const {
    return pid == 0 || (pid < kPids && (m_PidRoles[pid].load(std::memory_order_relaxed) & kTableRole) != 0);
  }
  // A packet of a table PID.
  void ReadSections(const uint8_t* packet, uint16_t pid);
  CTsChnStream* FindStream(uint16_t pid) const {
    return pid < kPids ? m_StreamsBySlot[m_PidRoles[pid].load(std::memory_order_relaxed) & kSlotMask] : nullptr;
  }
  const std::map<uint16_t, CTsChnStream*>& Streams() const { return m_Streams; }
  // The date-time of the last PMT that carried one.
  const TimeInfo& Time() const { return m_Time; }
  // The program fields of a frame of the stream of currentPid.
  void CompleteFrame(FrameInfo* frame, uint32_t currentPid) const;
  // Forgets the sections begun and the frames being gathered.
  void ResetParse();
  // Forgets everything: tables and streams.
  void Clear();

 private:
  struct Program {
    uint16_t pmtPid;
    uint16_t number;
    uint32_t videoCount;
    uint32_t audioCount;
  };

  int ReadPat(const uint8_t* section, uint32_t length);
  int ReadPmt(const uint8_t* section, uint32_t length, uint16_t pmtPid);
  int AddStream(uint16_t program, uint16_t pid, uint32_t kind, uint32_t encodeType, uint32_t index);

  static constexpr uint32_t kPids = 0x2000;
  static constexpr uint8_t kTableRole = 0x80;
  static constexpr uint8_t kSlotMask = 0x7F;
  static_assert(kMaxStreams < kSlotMask);

  IFrameCallBack* m_pFrameSink;
  bool m_bPatSeen = false;
  // What each PID's packets go to, looked up per packet without a search:
  // kTableRole for PMT PIDs, and the slot of its stream (0 none) in
  // m_StreamsBySlot.
  std::atomic<uint8_t> m_PidRoles[kPids] = {};
  CTsChnStream* m_StreamsBySlot[kMaxStreams + 1] = {};
  std::map<uint16_t, uint16_t> m_PmtPids;  // PMT PID -> program number
  std::map<uint16_t, Program> m_Programs;
  std::map<uint16_t, CTsChnStream*> m_Streams;
  // The sections being gathered on PID 0 and the PMT PIDs.
  std::map<uint16_t, CTsSectionAssembler> m_Sections;
  TimeInfo m_Time{};
};

}  // namespace Quenor::Zolmar
