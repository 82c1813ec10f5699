#pragma once

/// Turns each frame's voice probability into a state that begins with the first word and outlasts the pauses.
class VoiceActivity {
public:
    /// True when the state has changed.
    bool update(float probability, int frameWeight) {
        const float fallFrames = 60.0f * static_cast<float>(frameWeight);
        smoothed = probability > smoothed ? (smoothed + probability) / 2
                                          : (fallFrames * smoothed + probability) / (fallFrames + 1);

        const bool changes = active ? smoothed < kEndsBelow : smoothed > kBeginsAbove;
        if (changes) active = !active;
        return changes;
    }

    /// Lets the next frame without a voice end the activity at once.
    void forgetPast() { smoothed = 0; }

    bool isActive() const { return active; }

private:
    static constexpr float kBeginsAbove = 0.2f;
    static constexpr float kEndsBelow = 0.1f;

    float smoothed = 0;
    bool active = false;
};
