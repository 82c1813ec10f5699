#pragma once

#include <ravor/callquality/qrvpublicindicator.h>
#include <ravor/utils/lmabstractmetrix.h>
#include <vuder/dispatch.h>
#include <vuder/guarded.h>

/// The bit rate of one audio session, measured every second on the dispatcher's own queue.
class LMAudioCodecMetrix : public MetrixSameTickBase {
public:
    LMAudioCodecMetrix();

    /// Also cancels the pending tick.
    void reset() override;
    void measure(int64_t now) override { bitRate.measure(now); }
    void schedule(int64_t delayMs, Task task) override;

    /// The statistics of the seconds measured so far, in kbit/s.
    QRVPublicIndicator indicator() const;

    /// Takes byte counts.
    AUdioBitRateMetrix bitRate{this};

private:
    QRVGuarded<QRVDispatch::Timer> pendingTimer;
};
