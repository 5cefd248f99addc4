/* Zolmar: the exported C interface of the library.
 *
 * Usable from C and C++. Every function returns a status code (0 success)
 * unless stated otherwise; ZM_ErrorToString gives the text of a code. */
#ifndef ZOLMAR_ZOLMAR_H
#define ZOLMAR_ZOLMAR_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(ZOLMAR_BUILDING)
#    define ZM_API __declspec(dllexport)
#  else
#    define ZM_API __declspec(dllimport)
#  endif
#  define ZM_CALL __stdcall
#else
#  define ZM_API __attribute__((visibility("default")))
#  define ZM_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- IVS metadata ------------------------------------------------------
 * ZM_ParseIVS decodes one block of analysis metadata (parse type 0, 1, 2, 3,
 * 20 or 21) and hands the records to the callback before it returns, zero or
 * more times per call. The records are valid only during the callback; the
 * byte count is the number of records times the record size of the kind.
 * Nothing is kept between calls; any number of threads may call it. */
typedef int(ZM_CALL* IVSRecordCallback)(uint32_t kind, void* records, uint32_t byteCount, void* user);

ZM_API uint32_t ZM_CALL ZM_ParseIVS(const uint8_t* buffer, int32_t length, int32_t parseType,
                                    IVSRecordCallback callback, void* user);

#ifdef __cplusplus
}
#endif

#endif /* ZOLMAR_ZOLMAR_H */
