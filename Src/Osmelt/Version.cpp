/*
 * Holds a component's version data and renders it as text or as a log line.
 */
#include "Osmelt/Version.h"

#include <string>

#include "Osmelt/Log.h"

namespace Quenor {

CVersion::CVersion(const char* name, uint32_t major, uint32_t minor, uint32_t revision, const char* build,
                   const char* date)
    : m_strName(name != nullptr ? name : ""),
      m_nMajor(major),
      m_nMinor(minor),
      m_nRevision(revision),
      m_strBuild(build != nullptr ? build : ""),
      m_strDate(date != nullptr ? date : "") {}

flex_string CVersion::text() const {
  flex_string out = std::to_string(m_nMajor) + "." + std::to_string(m_nMinor) + "." + std::to_string(m_nRevision);
  // Without a build the text ends at the revision, as in "1.3.44".
  if (!m_strBuild.empty()) out += "." + m_strBuild;
  return out;
}

void CVersion::print() const {
  // Tested here too, so that text() is not built for a dropped line.
  if (getPrintLogLevel() < 4) return;
  logFilter(4, "Osmelt", "Osmelt", "Quenor::CVersion::print", __LINE__, "Unknown", "%s version %s, built %s\n",
            m_strName.c_str(), text().c_str(), m_strDate.c_str());
}

}  // namespace Quenor
