// Prints the ids of the microphone and the speaker that a new process finds selected in the given directory.

#include <ravor/audio/lmaudiodevice.h>
#include <ravor/ffmpeg_native/ffmpegaudiodevice.h>

#include <cstdio>

#include "ffmpeg_native/devconf.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    set_dev_conf_dir(argv[1]);
    LMAudioDeviceCImpl table = getFFMpegLMAudioDeviceCImpl();
    const auto device = LMAudioDevice::init(&table);
    device->updateDeviceInfo();
    const std::string selection = device->getMicrophone().id + " " + device->getSpeaker().id;
    std::printf("<<%s>>\n", selection.c_str());
}
