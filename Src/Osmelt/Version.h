// A component's version record: name, version, build and build date.
#pragma once

#include <cstdint>

#include "Osmelt/FlexString.h"

namespace Quenor {

class CVersion {
 public:
  CVersion() = default;
  CVersion(const char* name, uint32_t major, uint32_t minor, uint32_t revision, const char* build, const char* date);

  const flex_string& name() const { return m_strName; }
  uint32_t getMajor() const { return m_nMajor; }
  uint32_t getMinor() const { return m_nMinor; }
  uint32_t getRevision() const { return m_nRevision; }
  const flex_string& build() const { return m_strBuild; }
  const flex_string& date() const { return m_strDate; }
  // "major.minor.revision.build", e.g. "1.3.44.47121".
  flex_string text() const;
  // Writes the record to the log at level 4.
  void print() const;

 private:
  flex_string m_strName;
  uint32_t m_nMajor = 0;
  uint32_t m_nMinor = 0;
  uint32_t m_nRevision = 0;
  flex_string m_strBuild;
  flex_string m_strDate;
};

}  // namespace Quenor
