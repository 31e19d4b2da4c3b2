// How the two entry points leave the library on each OS.
#pragma once

#if defined(_WIN32)
#define QZ_EXPORT extern "C" __declspec(dllexport)
#define QZ_CALL __stdcall
#else
#define QZ_EXPORT extern "C" __attribute__((visibility("default")))
#define QZ_CALL
#endif
