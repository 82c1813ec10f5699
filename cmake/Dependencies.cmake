# The Debian packages behind these are listed in scripts/packages.txt.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(spdlog REQUIRED)
find_package(CLI11 REQUIRED)

pkg_check_modules(FFmpeg REQUIRED IMPORTED_TARGET
    libavcodec libavformat libavdevice libavutil libswresample libswscale)
pkg_check_modules(Opus REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(Mfx REQUIRED IMPORTED_TARGET libmfx)
pkg_check_modules(NvCodec REQUIRED IMPORTED_TARGET ffnvcodec)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(Srtp REQUIRED IMPORTED_TARGET libsrtp2)
pkg_check_modules(WebRtcAudio REQUIRED IMPORTED_TARGET webrtc-audio-processing)
pkg_check_modules(SpeexDsp REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(Pulse REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(Udev REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(Systemd REQUIRED IMPORTED_TARGET libsystemd)
