#pragma once

#include <array>
#include <cstdint>
#include <string>

/// What a party can decode. It travels with each of that party's I-frame requests.
struct LMVideoDecoderCapacity {
    struct Codec {
        int32_t category = -1;  ///< A `VideoCodecCategory`; -1 in an unused entry.
        int32_t support = 0;    ///< Its `VideoCodecSupport`.

        bool operator==(const Codec&) const = default;
    };

    std::array<Codec, 8> codecs{};
    int16_t flag = 0;  ///< 1 when the machine had processor time to spare.
    int16_t padding = 0;

    bool operator==(const LMVideoDecoderCapacity&) const = default;

    /// For the log, such as "1:3 2:1 3:0 4:0 5:0 -1; -1; -1; f:1".
    std::string toString() const {
        std::string text;
        for (const Codec& codec : codecs) {
            text += std::to_string(codec.category);
            text += codec.category == -1 ? "; " : ':' + std::to_string(codec.support) + ' ';
        }
        return text + "f:" + std::to_string(flag);
    }
};

static_assert(sizeof(LMVideoDecoderCapacity) == 68);
