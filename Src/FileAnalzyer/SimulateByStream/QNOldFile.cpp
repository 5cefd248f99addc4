#include "FileAnalzyer/SimulateByStream/QNOldFile.h"

#include "ErrorCode.h"

namespace Quenor::Zolmar {

int CQNOldFile::OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (frame->streamtype == STREAM_TYPE_HB) {
    Stop();
    return 0;
  }
  CQNOldStream* stream = GetStream();
  if (stream == nullptr || stream->GetStreamType() != 0) return CFileParseBase::OnFrame(frame, nullptr);
  // Before the layout is known the stream parser hands on frames of data
  // already let go: their offsets stand behind the record.
  const auto* pending = reinterpret_cast<const OldPendingFrame*>(frame);
  IndexInfo index;
  const int rc = IndexFrameAt(frame, nullptr, pending->payloadPos, pending->framePos, false, &index);
  if (rc != 0) return rc;
  IIndexCallBack* sink = GetSink();
  return sink != nullptr ? sink->OnFrameIndex(&index, frame, nullptr) : 0;
}

}  // namespace Quenor::Zolmar
