// The sample-to-chunk runs of a track: how many samples each chunk holds,
// handed out chunk by chunk, and the position of each sample in its chunk.
#pragma once

#include <cstdint>
#include <memory>

namespace Quenor::Zolmar {

class CStscBox {
 public:
  CStscBox() = default;
  ~CStscBox() = default;
  CStscBox(const CStscBox&) = delete;
  CStscBox& operator=(const CStscBox&) = delete;

  uint32_t Parse(const uint8_t* box, uint32_t available);
  // The box's count does not fit its bytes: the track cannot be walked.
  bool IsRefused() const { return m_bRefused; }
  // Called once per chunk: the samples of the next chunk; -1 without a
  // table.
  int32_t GetCurItem();
  // Position of the current sample inside the chunk last taken, from 0.
  uint32_t GetSampleInChunk();

 private:
  struct Entry {
    uint32_t chunks;  // chunks of the run; the last run never ends
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex;
  };

  std::unique_ptr<Entry[]> m_lsEntry;
  uint32_t m_nEntryCount = 0;
  uint32_t m_nCurEntry = 0;
  uint32_t m_nChunksOfEntry = 0;
  uint32_t m_nChunksTaken = 0;
  uint32_t m_nSampleInChunk = 0;
  uint32_t m_nSamplesOfChunk = 0;  // of the chunk last taken
  bool m_bRefused = false;
};

}  // namespace Quenor::Zolmar
