/* Prints the kind and time stamp of every frame of a recorded stream. */
#include <stdio.h>
#include <zolmar/zolmar.h>

static void print_frames(ZM_HANDLE zm) {
  static const char* const kinds[] = {"other", "video", "audio", "data"};
  ZM_FrameInfo frame;
  while (ZM_GetOneFrame(zm, &frame) == 0)
    printf("%s %u ms\n", kinds[frame.frametype < 4 ? frame.frametype : 0], frame.timestamp);
}

int main(int argc, char** argv) {
  FILE* in = argc == 2 ? fopen(argv[1], "rb") : NULL;
  ZM_HANDLE zm = in ? ZM_CreateZolmar(512 * 1024) : 0;
  uint8_t chunk[4096];
  size_t got;
  if (zm == 0) return 1;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) {
    ZM_ParseData(zm, chunk, (uint32_t)got); /* the next call drops frames not fetched */
    print_frames(zm);
  }
  ZM_FlushBuffer(zm); /* the last frame, which no next one ends */
  print_frames(zm);
  ZM_Destroy(zm);
  fclose(in);
  return 0;
}
