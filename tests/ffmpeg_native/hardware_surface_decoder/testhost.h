#pragma once

// A host that shows hardware pictures by reading their pixels. It uses only what libravor exports.

#include <compat/direct3d.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/lmhardwarevideoimagebuffer.h>
#include <ravor/ffmpeg_native/hardware_surface_decoder/lmsurfaceinteropfactory.h>

#include <atomic>
#include <functional>

#include "clip.h"
#include "support/logcapture.h"

using Image = std::shared_ptr<LMVideoImageBuffer>;
using Microsoft::WRL::ComPtr;

constexpr DWORD kNV12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr DWORD kP010 = MAKEFOURCC('P', '0', '1', '0');

enum class Kind { Direct3D11, Dxva2 };
inline const auto kBothKinds = ::testing::Values(Kind::Direct3D11, Kind::Dxva2);
void PrintTo(Kind kind, std::ostream* out);

/// How a picture reached the host.
enum class Route { Software, Direct3D11, Dxva2, Copied };
void PrintTo(Route route, std::ostream* out);
Route routeOf(const Image& picture);
Route zeroCopyRoute(Kind kind);

/// The pixels of a picture of any route; none when it cannot be mapped.
Planar show(const Image& picture);
std::vector<Planar> show(const std::vector<Image>& pictures);

std::shared_ptr<LMHardwareVideoImageBuffer> asHardware(const Image& picture);

/// What the resources made from now on do when their decoder tells them that it is closing.
using OnClosing = std::function<void()>;

struct Builder11 : LMSurfaceInterop::D3D11SurfaceInterOpBuilder {
    d3d11::InteropResource* CreateInteropHost() override;
    std::atomic<bool> shares{true};
    OnClosing onClosing;
};

struct Builder9 : LMSurfaceInterop::D3D9SurfaceInterOpBuilder {
    d3d9::InteropResource* CreateInteropHost(IDirect3DDevice9* device) override;
    std::atomic<bool> shares{true};
    OnClosing onClosing;
};

/// Switches the default emulated adapter on, and expects nothing of Direct3D to be left at the end.
class SurfaceTest : public ::testing::Test {
protected:
    SurfaceTest();
    ~SurfaceTest() override;

    void registerBuilder(Kind kind);
    void removeBuilders();
    /// The builders make no resource from now on, so pictures are copied.
    void stopSharing() { builder11.shares = builder9.shares = false; }
    void fail(const std::string& call, HRESULT result = E_FAIL);
    void stopFailing();

    support::LogCapture log;
    Builder11 builder11;
    Builder9 builder9;

private:
    std::vector<std::string> failing_;
};
