#pragma once

/// Marks what libvuder exports; everything else in it is hidden.
#if !defined(_WIN32)
#define VUDER_API __attribute__((visibility("default")))
#elif defined(VUDER_BUILDING)
#define VUDER_API __declspec(dllexport)
#else
#define VUDER_API __declspec(dllimport)
#endif
