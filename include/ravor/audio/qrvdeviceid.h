#pragma once

#include <ravor/export.h>

#include <string>

/// The identity of one microphone, speaker or camera.
struct RAVOR_API QRVDeviceId {
    std::string name;              ///< The display name in the system's code page.
    std::string utf8Name;          ///< The same name in UTF-8. Two devices can share it.
    std::string id;                ///< The system's identifier; a selection names its device by this alone.
    bool isSystemDefault = false;  ///< The system's default device of its kind.

    bool operator==(const QRVDeviceId&) const = default;
};
