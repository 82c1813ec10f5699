#pragma once

#include <ravor/video/qrvvideoencoder.h>
#include <vuder/guarded.h>

#include <memory>

class QRVVideoSessionOut;

/// The delegate of a stream's new encoder until its first frame. With that frame it silences the old encoder, puts
/// the session in its own place and thereby ends its own life.
class TmpVideoEncoderDelegate : public QRVVideoEncoderDelegate,
                                public std::enable_shared_from_this<TmpVideoEncoderDelegate> {
public:
    TmpVideoEncoderDelegate(std::shared_ptr<QRVVideoEncoder> created, std::shared_ptr<QRVVideoSessionOut> sessionOut);

    void encodeOutput(shared_const_buffer data, std::shared_ptr<QRVVideoFrameContext> ctx, int64_t pts,
                      int64_t dts) override;
    /// Keeps the format until the first frame, since the old encoder's is the stream's until then.
    void onVideoFormatChange(std::shared_ptr<QRVVideoFormat> format) override;
    ~TmpVideoEncoderDelegate() override;

    /// The encoder that `created` replaced; empty until the delegate is switched on.
    QRVGuarded<std::shared_ptr<QRVVideoEncoder>> switchedFrom;

private:
    void giveWayTo(const QRVVideoEncoder& current);

    const std::shared_ptr<QRVVideoEncoder> created;
    const std::shared_ptr<QRVVideoSessionOut> sessionOut;
    /// Only on the new encoder's thread.
    std::shared_ptr<QRVVideoFormat> pendingFormat;
};

/// Tells a temporary delegate that its encoder has replaced `previous` and may deliver.
void swicth_on_delegate(const std::shared_ptr<QRVVideoEncoderDelegate>& delegate,
                        std::shared_ptr<QRVVideoEncoder> previous);
