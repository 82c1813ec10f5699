#pragma once

#include <string>

/// DirectShow's name for a microphone: the first of its friendly names that `name` begins with, or empty.
/// DirectShow cuts long names short, so Core Audio's name does not always open the device.
/// COM must be initialised on the calling thread.
std::string dshow_device_name(const std::string& name);

// For diagnosis: print what FFmpeg's input reports of the devices, or of the formats of one.
void list_devices();
void list_options(const std::string& url);
