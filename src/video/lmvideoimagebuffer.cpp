/*
 * Gives back the native memory behind a picture in the way its ownership mode asks for, at most
 * once, and ends the process when a picture is destroyed before that was done.
 */
#include <ravor/video/lmvideoimagebuffer.h>

#include <cassert>
#include <cstdlib>

namespace {
constexpr int kUnreleasedBufferExitCode = 42;
}

LMVideoImageBuffer::~LMVideoImageBuffer() {
    assert(bufReleased);
    // Other threads are still running, so static destructors must not.
    if (!bufReleased) std::_Exit(kUnreleasedBufferExitCode);
}

bool LMVideoImageBuffer::isHardwareOwnedBuffer() {
    return getOwnMode() == NativeBufferOwnedByHardware;
}

void LMVideoImageBuffer::releaseOrFreeBuf() {
    if (bufReleased) return;
    switch (getOwnMode()) {
        case NativeBufferNeedsRelease: release(); break;
        case NativeBufferNeedsFree: free(); break;
        // Another mode needs no call, yet the picture still gets marked, or its destructor would
        // end the process.
        default: break;
    }
    bufReleased = true;
}
