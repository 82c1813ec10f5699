// One sender's audio packets, in any order and with any content, through the jitter buffer and Opus to playback.

#include <vuder/clock.h>

#include "audio/qrvaudioframecontext.h"
#include "audio/qrvaudiosessionin.h"
#include "target.h"

namespace fuzz {
namespace {

constexpr int64_t kSender = 42;
/// Keeps one input's run short.
constexpr int kMaxPacketsAndPulls = 600;

// Feeds one session from a small state: C and O set the context and payload, J moves the sequence
// number, and R, P and B then use them to receive, pull or do both in turn. One packet can so be
// repeated many times for a few input bytes.
class Playout {
public:
    explicit Playout(int sampleRate)
        : sampleRate_(sampleRate), session_(QRVAudioSessionIn::init(sampleRate, 20, kSender, nullptr)) {}

    /// A step is a letter, a byte that qualifies it, and what the letter needs.
    void play(Input& input) {
        const auto action = input.get<char>();
        const auto detail = input.get<uint8_t>();
        switch (action) {
            case 'C': context_ = shared_const_buffer(input.take(detail % 4)); break;
            case 'O': payload_ = shared_const_buffer(input.take(detail)); break;
            // The detail is a signed step and the next byte scales it by 1 to 256: 254 is -2, and
            // 12 % 9 = 3 makes that -16. The number wraps at 16 bits, so late, repeated and
            // far-off packets all occur.
            case 'J': seqid_ += static_cast<int8_t>(detail) * (1 << input.get<uint8_t>() % 9); break;
            case 'R': repeat(detail, true, false); break;
            case 'P': repeat(detail, false, true); break;
            case 'B': repeat(detail, true, true); break;
            case 'T': QRVClock::advance(std::chrono::seconds(detail)); break;
            case 'V': session_->setExtraForVideoDelay(static_cast<int8_t>(detail)); break;
            case 'M': session_->setAudioPreferredMode(detail); break;
            default: break;
        }
    }

private:
    void repeat(int times, bool receiving, bool playing) {
        // work_ counts over the whole input, and a round that both receives and pulls counts once.
        for (; times > 0 && work_++ < kMaxPacketsAndPulls; --times) {
            if (receiving) receive();
            if (playing) pull();
        }
    }

    void receive() {
        // Context bytes that do not parse drop the packet, and seqid_ then stays where it is. The
        // cast makes the upper half negative: 40000 becomes -25536.
        if (auto context = QRVAudioFrameContext::initWithData(context_))
            session_->processReceiveAudioData(payload_, std::move(context), static_cast<short>(seqid_++), kSender);
    }

    void pull() {
        // A fiftieth of a second: 320 samples at 16000 and 960 at 48000.
        const int size = sampleRate_ / 50 * pcm::kSampleBytes;
        const shared_const_buffer audio = session_->requestDataOfSize(size, 0);
        require(audio.empty() || std::cmp_equal(audio.size(), size), "playback gets all that it asks for, or nothing");
        const int loss = session_->getJitterBufferLossRate();
        require(loss >= 0 && loss <= 100, "the loss rate is a percentage");
    }

    const int sampleRate_;
    const std::shared_ptr<QRVAudioSessionIn> session_;
    // Starts as a serialised default context, so that packets can be tried before any C step.
    shared_const_buffer context_ = QRVAudioFrameContext().toData();
    shared_const_buffer payload_;
    uint16_t seqid_ = 0;
    int work_ = 0;
};

}  // namespace

void run(Input input) {
    // An odd first byte selects 48000, an even one 16000; the rate then holds for the whole input.
    Playout playout(input.get<uint8_t>() % 2 ? 48000 : 16000);
    while (!input.atEnd()) playout.play(input);
}

}  // namespace fuzz
