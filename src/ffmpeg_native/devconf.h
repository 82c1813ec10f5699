#pragma once

// The file "dev_conf", which remembers the microphone, speaker and camera chosen last. Every function is thread-safe.

#include <array>
#include <string>
#include <string_view>

/// The file's content, byte for byte.
struct DevConf {
    /// A text padded with zeros. A full field has no terminator.
    struct Field {
        std::array<char, 100> bytes{};

        std::string text() const;
        /// Keeps as much as fits.
        void assign(std::string_view text);
        /// True when storing `text` gives this field.
        bool holds(std::string_view text) const;
    };

    struct Choice {
        Field name;
        Field id;
    };

    Choice microphone;
    Choice speaker;
    Choice camera;
};
static_assert(sizeof(DevConf) == 600);

/// The file lies in the current directory until this is called.
void set_dev_conf_dir(const std::string& dir);

/// All zeros when the file is missing or short.
DevConf read_dev_set();

/// Stores the microphone or the speaker. False, with the file as it was, for an empty text or a failed write.
bool write_dev_set(const std::string& name, const std::string& id, bool microphone);

/// False when neither text is stored.
bool read_camera_set(std::string& name, std::string& id);
bool write_camera_set(const std::string& name, const std::string& id);
