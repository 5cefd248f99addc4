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

#ifdef __cplusplus
}
#endif

#endif /* ZOLMAR_ZOLMAR_H */
