// The host's file callbacks behind the analyzer's report: every frame the
// analyzer reports becomes the exported record that the host's frame
// callback gets, and the summary goes to its summary callback. The exported
// layer owns those records, so it builds them here.
#pragma once

#include <memory>

#include "FrameInfo.h"
#include "ParserMethod/FileAnalyzer.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar {

class CHostFileReport final : public IFileReport {
 public:
  // Either callback may be null: that report then reaches nobody.
  CHostFileReport(ZM_FileFrameCallback frameCallback, ZM_FileInfoCallback infoCallback, void* user);

  int OnFileFrame(CFileAnalyzer* analyzer, const FrameInfo* frame, const FrameExtInfo* ext, IndexInfo* index,
                  uint32_t percent) override;
  int OnFileSummary(CFileAnalyzer* analyzer, FileInfo* info) override;

 private:
  ZM_FileFrameCallback m_pFrameCallBack;
  ZM_FileInfoCallback m_pInfoCallBack;
  void* m_pUser;
};

// Null when there is no memory for it.
std::unique_ptr<IFileReport> MakeHostFileReport(ZM_FileFrameCallback frameCallback, ZM_FileInfoCallback infoCallback,
                                                void* user);

}  // namespace Quenor::Zolmar
