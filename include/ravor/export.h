#pragma once

/// Marks what libravor exports; everything else in it is hidden.
#if !defined(_WIN32)
#define RAVOR_API __attribute__((visibility("default")))
#elif defined(RAVOR_BUILDING)
#define RAVOR_API __declspec(dllexport)
#else
#define RAVOR_API __declspec(dllimport)
#endif
