#pragma once

#include <ravor/export.h>

/// Hears of the end of the file that `RAVor::testSpeakerStart` plays.
class RAVOR_API QRVTestSpeakerDelegate {
public:
    virtual ~QRVTestSpeakerDelegate() = default;

    /// Called once, on the playback thread. It may call `RAVor::testSpeakerFinish`.
    virtual void onTestSpeakerFinished() = 0;
};
