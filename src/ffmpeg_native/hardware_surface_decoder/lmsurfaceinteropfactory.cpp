/*
 * Holds a process-wide table with one slot per interop type: set_creator fills a slot after
 * checking the builder's name, and get_creator reads it back. The D3D11 and D3D9 builders work in
 * two steps: create obtains a resource, and build wraps that resource in a new surface interop.
 * When the type is left to them, they try EGL first and fall back on host memory.
 */
#include <ravor/ffmpeg_native/hardware_surface_decoder/lmsurfaceinteropfactory.h>
#include <vuder/log.h>

#include <array>
#include <atomic>

namespace LMSurfaceInterop {
namespace {

struct TypeNames {
    const char* type;
    const char* builder;
};

// Indexed by the Type value, so the rows must stay in the order of the enumerators. The row count
// also sizes `creators`.
constexpr std::array<TypeNames, 5> kNames{{
    {"INTEROP_CV", "CVSurfaceInterOpBuilder"},
    {"INTEROP_D3D11", "D3D11SurfaceInterOpBuilder"},
    {"INTEROP_D3D9", "D3D9SurfaceInterOpBuilder"},
    {"INTEROP_CUDA", "CUDASurfaceInterOpBuilder"},
    {"INTEROP_VAAPI", "VAAPISurfaceInterOpBuilder"},
}};

// Slots start out null. They hold plain pointers that nothing here deletes, so a builder must
// outlive its registration.
std::array<std::atomic<SurfaceInterOpBuilder*>, kNames.size()> creators{};

bool isKnown(Type type) {
    return static_cast<size_t>(type) < creators.size();
}

// Only reports: a device without the Ex interface gets a warning, and create still goes on to try
// EGL.
void checkSharing(IDirect3DDevice9* device) {
    Microsoft::WRL::ComPtr<IDirect3DDevice9Ex> extended;
    if (device) device->QueryInterface(IID_PPV_ARGS(extended.GetAddressOf()));
    QRV_DETAIL("using D3D9Ex: %d", extended ? 1 : 0);
    if (extended) return;
    QRV_WARN(
        "IDirect3DDevice9Ex is required to share d3d resource. It's available in vista and later. d3d9 can not "
        "CreateTexture with shared handle");
}

}  // namespace

SurfaceInterOpBuilder::~SurfaceInterOpBuilder() = default;

std::string D3D11SurfaceInterOpBuilder::name() const {
    return kNames[INTEROP_D3D11].builder;
}

// An explicit InteropEGL that fails gives null; only InteropAuto goes on to the host path.
d3d11::InteropResource* D3D11SurfaceInterOpBuilder::create(d3d11::InteropType type) {
    if (type == d3d11::InteropAuto || type == d3d11::InteropEGL) {
        if (auto* resource = CreateInteropEGL()) return resource;
    }
    return type == d3d11::InteropAuto || type == d3d11::InteropHost ? CreateInteropHost() : nullptr;
}

d3d11::SurfaceInterop* D3D11SurfaceInterOpBuilder::build(std::shared_ptr<d3d11::InteropResource> resource) {
    return new d3d11::SurfaceInterop(std::move(resource));
}

std::string D3D9SurfaceInterOpBuilder::name() const {
    return kNames[INTEROP_D3D9].builder;
}

d3d9::InteropResource* D3D9SurfaceInterOpBuilder::create(IDirect3DDevice9* device, d3d9::InteropType type) {
    if (type == d3d9::InteropAuto || type == d3d9::InteropEGL) {
        checkSharing(device);
        if (auto* resource = CreateInteropEGL(device)) return resource;
    }
    return type == d3d9::InteropAuto || type == d3d9::InteropHost ? CreateInteropHost(device) : nullptr;
}

d3d9::SurfaceInterop* D3D9SurfaceInterOpBuilder::build(std::shared_ptr<d3d9::InteropResource> resource) {
    return new d3d9::SurfaceInterop(std::move(resource));
}

// A null builder skips the name check and so empties the slot.
bool set_creator(Type type, SurfaceInterOpBuilder* builder) {
    if (!isKnown(type)) return false;
    if (builder && builder->name() != kNames[type].builder) {
        QRV_ERROR("type %s builder should be %s", kNames[type].type, kNames[type].builder);
        return false;
    }
    creators[type] = builder;
    return true;
}

SurfaceInterOpBuilder* get_creator(Type type) {
    return isKnown(type) ? creators[type].load() : nullptr;
}

}  // namespace LMSurfaceInterop
