extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "camera/picturesource.h"

namespace compat {
namespace {

// One deleter for all the FFmpeg types. The pointers are taken by value because most of these
// functions want the address of a pointer to clear, and here that is only the local copy.
struct Free {
    void operator()(AVFormatContext* file) const { avformat_close_input(&file); }
    void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

template <typename T>
using Owned = std::unique_ptr<T, Free>;

/// One pass through the video stream of a file.
class VideoFile {
public:
    /// Null when the file cannot be played.
    static std::unique_ptr<VideoFile> open(const std::string& path) {
        auto file = std::make_unique<VideoFile>();
        // When either step fails, the half-built object is destroyed and frees whatever it had
        // already acquired.
        return file->findStream(path) && file->openDecoder() ? std::move(file) : nullptr;
    }

    CameraMode mode() const {
        return {decoder_->width, decoder_->height, av_guess_frame_rate(input_.get(), stream_, nullptr)};
    }

    /// False at the end.
    bool next(AVFrame* frame) {
        // EAGAIN means that the decoder wants more input before it can give a picture. The loop
        // ends because feedDecoder signals the end of the file, after which the decoder hands out
        // what it still holds and then reports the end.
        int result = 0;
        while ((result = avcodec_receive_frame(decoder_.get(), frame)) == AVERROR(EAGAIN)) feedDecoder();
        return result >= 0;
    }

private:
    bool findStream(const std::string& path) {
        AVFormatContext* input = nullptr;
        // The prefix makes FFmpeg take the rest as a file name, even if it contains a colon that
        // would otherwise look like a protocol.
        if (avformat_open_input(&input, ("file:" + path).c_str(), nullptr, nullptr) < 0) return false;
        input_.reset(input);
        if (avformat_find_stream_info(input, nullptr) < 0) return false;
        const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // The stream belongs to input_ and is valid only as long as that is.
        if (index >= 0) stream_ = input->streams[index];
        return stream_ != nullptr;
    }

    bool openDecoder() {
        const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
        decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        return decoder_ && packet_ && avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) >= 0 &&
               avcodec_open2(decoder_.get(), codec, nullptr) >= 0;
    }

    /// A damaged packet only costs its picture.
    void feedDecoder() {
        if (av_read_frame(input_.get(), packet_.get()) < 0) {
            // A null packet starts draining, without which the last pictures, held back for
            // reordering, would be lost.
            avcodec_send_packet(decoder_.get(), nullptr);
        } else if (packet_->stream_index == stream_->index) {
            avcodec_send_packet(decoder_.get(), packet_.get());
        }
        // The packet is reused for each read, so its data is released here, also when it belonged
        // to another stream.
        av_packet_unref(packet_.get());
    }

    Owned<AVFormatContext> input_;
    AVStream* stream_ = nullptr;
    Owned<AVCodecContext> decoder_;
    Owned<AVPacket> packet_{av_packet_alloc()};
};

class VideoLoop : public PictureSource {
public:
    VideoLoop(std::string path, const CameraMode& mode) : path_(std::move(path)), mode_(mode) {}

    // Each call moves on by one picture whatever the tick, so the speed of playback is that of the
    // calls. The first two tests catch frames that could not be allocated.
    bool draw(int64_t /*tick*/, uint8_t* picture) override {
        if (!decoded_ || !converted_ || !decodeNext() || !convert()) return false;
        // An alignment of 1 packs the rows without padding, as PictureSource promises: 640 by 360
        // takes 345600 bytes.
        const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, mode_.width, mode_.height, 1);
        return av_image_copy_to_buffer(picture, size, converted_->data, converted_->linesize, AV_PIX_FMT_YUV420P,
                                       mode_.width, mode_.height, 1) >= 0;
    }

private:
    /// Opening the file again also rewinds formats that cannot seek.
    bool decodeNext() {
        if (file_ && file_->next(decoded_.get())) return true;
        // Reached on the first call and at the end of each pass. It is tried only once per call,
        // so a file without a single picture yields false instead of an endless loop, and the next
        // call opens it afresh.
        file_ = VideoFile::open(path_);
        return file_ && file_->next(decoded_.get());
    }

    bool convert() {
        // The old scaler is released first because this call either returns it, when sizes and
        // format are unchanged, or frees it and makes another. Had scaler_ kept it, it would be
        // freed twice.
        scaler_.reset(sws_getCachedContext(scaler_.release(), decoded_->width, decoded_->height,
                                           static_cast<AVPixelFormat>(decoded_->format), mode_.width, mode_.height,
                                           AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        return scaler_ && sws_scale_frame(scaler_.get(), converted_.get(), decoded_.get()) >= 0;
    }

    const std::string path_;
    const CameraMode mode_;
    std::unique_ptr<VideoFile> file_;
    Owned<SwsContext> scaler_;
    Owned<AVFrame> decoded_{av_frame_alloc()};
    Owned<AVFrame> converted_{av_frame_alloc()};
};

}  // namespace

std::vector<CameraMode> videoFileModes(const std::string& path) {
    const auto file = VideoFile::open(path);
    return file ? std::vector{file->mode()} : std::vector<CameraMode>{};
}

// Nothing is opened yet. A file that cannot be played shows only when draw returns false.
std::unique_ptr<PictureSource> makeVideoLoop(const std::string& path, const CameraMode& mode) {
    return std::make_unique<VideoLoop>(path, mode);
}

}  // namespace compat
