// What is seen and heard. It comes too often for events, so it is counted, and a test asks for the counts.

#include <algorithm>

#include "host.h"

namespace party {
namespace {

/// Commands and all of these callbacks run on the main queue.
struct MediaCounts : QRVCallManagerDelegate {
    /// Stands for the own user.
    static constexpr int64_t kSelf = 0;

    void onRemoteVideoFrame(std::shared_ptr<LMVideoImageBuffer> image, std::shared_ptr<QRVVideoFrameContext>,
                            int64_t uid) override {
        Json& counts = of(uid);
        counts["frames"] = counts["frames"].get<int>() + 1;
        counts["width"] = image->getImageSize().width;
        counts["height"] = image->getImageSize().height;
    }
    void onLocalVideoFrame(std::shared_ptr<LMVideoImageBuffer> image,
                           std::shared_ptr<QRVVideoFrameContext> context) override {
        onRemoteVideoFrame(image, context, kSelf);
    }
    void onAudioVolume(int volume, int64_t uid) override {
        Json& counts = of(uid);
        counts["volume"] = volume;
        counts["loudest"] = std::max(counts["loudest"].get<int>(), volume);
    }
    void onAudioVolumeOfSelf(int volume) override { onAudioVolume(volume, kSelf); }

    Json& of(int64_t uid) {
        return users.try_emplace(uid, Json{{"frames", 0}, {"width", 0}, {"height", 0}, {"volume", 0}, {"loudest", 0}})
            .first->second;
    }

    std::map<int64_t, Json> users;
};

const auto mediaCounts = std::make_shared<MediaCounts>();
const Listener kMediaListener(mediaCounts);

const Commands kMediaCommands{
    {"mediaOf", [](int64_t uid) { return mediaCounts->of(uid); }},
    {"ownMedia", [] { return mediaCounts->of(MediaCounts::kSelf); }},
    {"resetMedia", [] { mediaCounts->users.clear(); }},
};

}  // namespace
}  // namespace party
