/*
 * Bridges the analyzer's file report to the host's C callbacks. A call first checks that its
 * callback is set, then forwards the report with the host's user pointer and hands the callback's
 * answer straight back to the analyzer. Frames are copied into an exported record, while index
 * entries and the summary go out as reinterpreted pointers, which is why their sizes and offsets
 * are asserted.
 */
#include "Zolmar/HostFileReport.h"

#include <cstddef>
#include <new>

#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "Zolmar/PublicFrame.h"

namespace Quenor::Zolmar {

// The host's records of an index entry and of the summary are the library's.
static_assert(sizeof(::IndexInfo) == sizeof(IndexInfo));
static_assert(offsetof(::IndexInfo, fileindex) == offsetof(IndexInfo, fileindex));
static_assert(sizeof(::FileInfo) == sizeof(FileInfo));
static_assert(offsetof(::FileInfo, maxframesize) == offsetof(FileInfo, maxframesize));

CHostFileReport::CHostFileReport(ZM_FileFrameCallback frameCallback, ZM_FileInfoCallback infoCallback, void* user)
    : m_pFrameCallBack(frameCallback), m_pInfoCallBack(infoCallback), m_pUser(user) {}

int CHostFileReport::OnFileFrame(CFileAnalyzer* analyzer, const FrameInfo* frame, const FrameExtInfo* ext,
                                 IndexInfo* index, uint32_t percent) {
  if (m_pFrameCallBack == nullptr) return 0;
  // A report without a frame still reaches the host, which then gets the percentage with a null
  // record and a null index entry.
  if (frame == nullptr) return m_pFrameCallBack(analyzer, nullptr, nullptr, percent, m_pUser);
  // The record lives on this call's stack, so the host may use its pointer only until the callback
  // returns.
  ZM_FileFrameInfo record;
  CopyToPublicFileFrame(*frame, ext, &record);
  return m_pFrameCallBack(analyzer, &record, reinterpret_cast<::IndexInfo*>(index), percent, m_pUser);
}

int CHostFileReport::OnFileSummary(CFileAnalyzer* analyzer, FileInfo* info) {
  // With no callback a summary answers 1, whereas a frame answers 0.
  if (m_pInfoCallBack == nullptr) return 1;
  return m_pInfoCallBack(analyzer, reinterpret_cast<::FileInfo*>(info), m_pUser);
}

std::unique_ptr<IFileReport> MakeHostFileReport(ZM_FileFrameCallback frameCallback, ZM_FileInfoCallback infoCallback,
                                                void* user) {
  return std::unique_ptr<IFileReport>(new (std::nothrow) CHostFileReport(frameCallback, infoCallback, user));
}

}  // namespace Quenor::Zolmar
