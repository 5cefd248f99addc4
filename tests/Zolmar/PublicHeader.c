/* The public header as a C host includes it; built in several C modes, so a
   construct only C++ accepts breaks the build. */
#include "zolmar/zolmar.h"

uint32_t ZolmarHeaderFromC(ZM_HANDLE handle) {
  ZM_FrameInfo frame;
  ZM_KeyBlock key = {0};
  (void)key;
  return ZM_GetOneFrame(handle, &frame);
}
