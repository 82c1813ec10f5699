#include "ffmpeg_native/ffmpegvideodecoder.h"

#include <ravor/ffmpeg_native/ffmpegvideocodecs.h>
#include <vuder/log.h>

#include "ffmpeg_native/codeccosts.h"
#include "ffmpeg_native/decodelane.h"

namespace {

constexpr int kBusyTasks = 3;
constexpr int kOverloadedTasks = 30;
/// The decoder counts as caught up when a frame this near to the newest one is done.
constexpr int kCaughtUpDistance = 5;
constexpr std::chrono::seconds kTeardownWait{5};

}  // namespace

void* FFmpegVideoDecoderImplFactory(QRVVideoDecoder* decoder) {
    // Never destroyed, since a host may still hold decoders at exit.
    static auto* const sharedPool = new decode_thread_pool;
    return FFmpegVideoDecoderImplFactoryWithSpecifiedPool(decoder, sharedPool);
}

void* FFmpegVideoDecoderImplFactoryWithSpecifiedPool(QRVVideoDecoder* decoder, decode_thread_pool* pool) {
    return pool ? FFmpegVideoDecoderImpl::create(decoder, *pool) : nullptr;
}

QRVVideoDecoderImpl* FFmpegVideoDecoderImpl::create(QRVVideoDecoder* owner, decode_thread_pool& pool) {
    std::shared_ptr<FFmpegVideoDecoderImpl> decoder(new FFmpegVideoDecoderImpl(owner, pool));
    decoder->m_self = decoder;
    decoder->m_cost_metrix->measureCallback = [weak = decoder->weak_from_this()](MetrixSameTickBase*) {
        if (const auto self = weak.lock()) self->reportCosts();
    };
    return decoder.get();
}

FFmpegVideoDecoderImpl::FFmpegVideoDecoderImpl(QRVVideoDecoder* owner, decode_thread_pool& pool)
    : m_owner(owner),
      m_lane(std::make_shared<decode_thread_pool::Lane>(pool)),
      m_tasks([lane = m_lane](CodecTasks::Task task) { lane->post(std::move(task)); }),
      m_cost_metrix(std::make_shared<LMCodecCostTimeMetrix>([lane = m_lane] { return lane->makeTimer(); }, nullptr)) {}

FFmpegVideoDecoderImpl::~FFmpegVideoDecoderImpl() {
    releaseDecodeCont();
    destroyParkedHwDecoder();
}

void FFmpegVideoDecoderImpl::destroy() {
    const auto self = std::move(m_self);
    m_cost_metrix->stop();
    m_last_avg_frame_cost = -1;

    // Otherwise the last task does this, by letting go of the decoder.
    if (!m_lane->isRunningInThisThread() && awaitLastTask()) {
        releaseDecodeCont();
        destroyParkedHwDecoder();
        m_output_file.close();
    }
    m_tasks.abandon();
    logCostHistory();
    m_cost_metrix->reset();
    m_lane->leave();
    m_owner.detach();
}

bool FFmpegVideoDecoderImpl::awaitLastTask() {
    if (m_tasks.waitForLast(kTeardownWait)) return true;
    QRV_ERROR("HANG... too long to wait Video decoder last task to finish. MAY CAUSE CRASH if task run later.\n");
    return false;
}

void FFmpegVideoDecoderImpl::decode(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx) {
    QRV_VERBOSE("in decode here. %d\n", m_stopped.load());
    if (m_stopped) return;
    if (!m_owner.delegate()) {
        QRV_TRACE("no video decoder delegate set. skip decode\n");
        return;
    }
    if (!ctx) ctx = std::make_shared<QRVVideoFrameContext>();

    // No frame is dropped here: those that follow refer to it.
    if (const int waiting = m_tasks.unfinished(); waiting > kBusyTasks) {
        QRV_WARN("Unfinished video decoding task > 3: %d. You should handle this outside decoder \n", waiting);
        if (waiting > kOverloadedTasks && ctx->isIFrame()) invalidate();
    }

    m_last_frame_decoded = false;
    postTask([this, frame = Frame{std::move(data), std::move(ctx)}, taskId = ++m_last_task_id] {
        // Also when the delegate throws, or the render would wait for this frame for ever.
        const std::shared_ptr<void> finish(nullptr, [&](void*) { finishTask(taskId); });
        decodeTask(frame);
    });
}

void FFmpegVideoDecoderImpl::finishTask(int taskId) {
    const int newest = m_last_task_id;
    if (newest - taskId < kCaughtUpDistance) {
        m_last_frame_decoded = true;
    } else {
        QRV_TRACE("last decode task unfinished: my taskid:%d, last:%d", taskId, newest);
    }
}

void FFmpegVideoDecoderImpl::invalidate() {
    // A frame that is still queued may yet open a codec.
    if (m_tasks.isIdle() && !m_open) return;
    postTask([this] { closeDecoder(Close::ForGood); });
}

void FFmpegVideoDecoderImpl::setStopped(bool stopped) {
    m_stopped = stopped;
    stopped ? m_cost_metrix->stop() : m_cost_metrix->start();
}

std::string FFmpegVideoDecoderImpl::detailTimeCost() {
    return m_cost_metrix->isStopped() ? std::string() : m_cost_metrix->detail.load();
}

int32_t FFmpegVideoDecoderImpl::lastAvgFrameTimeCost() {
    return m_cost_metrix->isStopped() ? -1 : m_last_avg_frame_cost.load();
}

QRVPublicIndicator FFmpegVideoDecoderImpl::getCodecCostTimeMetrix() {
    return pictureTransferCosts(*m_cost_metrix);
}

void FFmpegVideoDecoderImpl::reportCosts() {
    LMCodecCostTimeMetrix& costs = *m_cost_metrix;
    m_last_avg_frame_cost = static_cast<int>(costs.total.recentHistory.avg());
    costs.detail = "costtime (max,median) : " + intervalCosts("send : ", costs.send) +
                   intervalCosts("recv: ", costs.recv) + intervalCostsIfActive("copy: ", costs.copy) +
                   intervalCostsIfActive("conv: ", costs.conv) + intervalCosts("callback:", costs.callback) +
                   intervalTotalCosts(costs) + intervalCostsIfActive("create: ", costs.create);
}

void FFmpegVideoDecoderImpl::logCostHistory() const {
    const LMCodecCostTimeMetrix& costs = *m_cost_metrix;
    if (costs.total.historyCount() == 0) return;
    const std::string stages = historyCosts("send", costs.send) + historyCosts("recv", costs.recv) +
                               historyCosts("conv", costs.conv) + historyCosts("copy", costs.copy) +
                               historyCosts("callback", costs.callback) + historyCosts("total", costs.total) +
                               historyCosts("create", costs.create);
    QRV_TRACE("decoder of user %lld costtime history (min,max,avg,median):%s", m_owner.uid(), stages.c_str());
}
