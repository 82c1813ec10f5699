/*
 * Defines result codes and the tests for them. The sign carries the outcome: 0x80004005 becomes
 * negative as a 32-bit `HRESULT`.
 */
#pragma once

#include <windef.h>

constexpr bool SUCCEEDED(HRESULT result) {
    return result >= 0;
}

constexpr bool FAILED(HRESULT result) {
    return result < 0;
}

constexpr HRESULT S_OK = 0;
/* Passes `SUCCEEDED`, so compare with `S_OK` where the difference matters. */
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
constexpr HRESULT E_POINTER = HRESULT(0x80004003);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154);
constexpr HRESULT RPC_E_CHANGED_MODE = HRESULT(0x80010106);

constexpr DWORD ERROR_SUCCESS = 0;
