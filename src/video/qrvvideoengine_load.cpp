// The engine's view of the machine: what it can encode and decode, and how busy it is.

#include <ravor/video/qrvvideoengine.h>
#include <ravor/video/qrvvideosessionin.h>
#include <vuder/clock.h>
#include <vuder/deviceinfo.h>
#include <vuder/nlock.h>

#include "utils/logformat.h"
#include "video/codecabilities.h"
#include "video/loadwatch.h"

namespace {

// Probes the device's codecs and keeps a repeating check of decoder and processor load going. The
// check averages the load of the receiving sessions into a high-load flag that is slow to fall
// back, hands that flag to the transport, updates the shared processor level by which camera
// pictures are thinned out, and then schedules its successor. It ends by itself once the engine is
// no longer running, so a new start has to schedule the first check.
constexpr int64_t kLoadCheckIntervalMs = 2000;
/// The load must have been normal for so long before it counts as normal.
constexpr int64_t kHighLoadHoldMs = 5000;

}  // namespace

void QRVVideoEngine::preCheckVideoAbilities(bool full) {
    auto& abilities = video::CodecAbilities::shared();
    // Once the encoder has been queried, a quick call returns here, while a full one probes again
    // each time.
    if (abilities.encoderAbilityQueried && !full) return;

    const QRVVideoEncoderImplFactory factory = encoderImplFactory;
    const auto encoder = factory ? QRVVideoEncoder::init(factory) : QRVVideoEncoder::init();
    abilities.checkEncoder(*encoder);
    if (full) abilities.checkAll(*encoder, *createDecoder());
}

std::shared_ptr<LMVideoDecoderCapacity> QRVVideoEngine::makeDecoderCapacity() {
    return std::make_shared<LMVideoDecoderCapacity>(video::CodecAbilities::shared().decoderCapacity());
}

/// Replaces the pending check, so that there is never more than one.
void QRVVideoEngine::scheduleLoadCheck() {
    // With a weak pointer, a waiting check neither keeps the engine alive nor touches it after its
    // end.
    const auto check = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->checkGpuLoad();
    };
    const auto replaced =
        loadCheckTimer.exchange(QRVDispatch::sharedInst()->scheduleOnMainQueue(check, kLoadCheckIntervalMs));
    if (replaced) replaced->cancel();
}

void QRVVideoEngine::checkGpuLoad() {
    if (!running) return;
    updateGpuLoad();
    // Comes after updateGpuLoad, so that the transport gets the flag of this round and not of the
    // last.
    if (const auto transport = transportSession.load()) transport->gpuLoadHigh = gpuLoadHigh.load();
    video::CpuLevel::shared().update(QRVDeviceInfo::sharedInst()->cached_total_cpu_usage(), currentTimeMs());
    scheduleLoadCheck();
}

void QRVVideoEngine::updateGpuLoad() {
    int count = 0;
    int sum = 0;
    NLock lock(sessionInsLock);
    for (const auto& [uid, session] : sessionIns) {
        if (const int load = session->getDecodeLoad(); load >= 0) {
            ++count;
            sum += load;
        }
    }
    lock.setUnlock();

    // Loads of 60, 80 and -1 give 140 / 2 = 70, as a negative load is left out. An average of -1
    // says that no session had a load to report.
    const int average = count == 0 ? -1 : sum / count;
    const bool wasHigh = gpuLoadHigh;
    if (video::isDecodeLoadHigh(average, wasHigh)) {
        lastGpuHighTime = currentTimeMs();
        gpuLoadHigh = true;
        QRV_LOG_ONE_IN(wasHigh ? 4 : 1, QRVLog::Trace,
                       "Gpu load is high. in video cnt:%d, load sum:%d. avg load:%d (of 100%%)", count, sum, average);
    } else if (wasHigh && currentTimeMs() - lastGpuHighTime > kHighLoadHoldMs) {
        // With the last high load at 10000 ms, a check at 15000 keeps the flag, since 5000 is not
        // more than the hold time; one at 16000 clears it.
        gpuLoadHigh = false;
        QRV_TRACE("Set gpu load high to false. n video cnt:%d, load sum:%d. avg load:%d. Last real high time:%lld",
                  count, sum, average, lld(lastGpuHighTime));
    }
}
