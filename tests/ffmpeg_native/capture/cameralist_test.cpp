#include <dvdmedia.h>

#include <cstring>

#include "dshow/comenumerator.h"
#include "ffmpeg_native/dshowcamerawalk.h"
#include "webcampicture.h"

using compat::ComEnumerator;
using compat::ComObject;
using compat::makeCom;
using testing::ElementsAre;

namespace {

using CameraListTest = CaptureTest;

NativeCameraList listCameras() {
    NativeCameraManager manager;
    manager.updateDeviceInfoList();
    return manager.getDeviceInfoList();
}

/// As in "640x480@30 320x240@15".
std::string modesOf(const NativeCameraInfo& camera) {
    std::string text;
    for (const auto& mode : camera.params) {
        text += (text.empty() ? "" : " ") + testing::PrintToString(mode.size) + "@" + std::to_string(mode.fps);
    }
    return text;
}

TEST_F(CameraListTest, NodesThatCaptureComeInOrderUnderTheirStablestPathsThenTheVirtualOnes) {
    EXPECT_THAT(listCameras(), testing::IsEmpty());

    const EmulatedWebcam plain(dev / "video10", {.name = "Plain"});
    const EmulatedWebcam serial(dev / "video0", {.name = "Kaméra 摄像头"});
    const EmulatedWebcam metadata(dev / "video1", {.abilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING});
    const EmulatedWebcam socket(dev / "video2", {.name = "Socket"});
    support::writeFile(dev / "video3", "no driver answers for this");
    std::filesystem::create_directories(dev / "v4l/by-id");
    std::filesystem::create_directories(dev / "v4l/by-path");
    std::filesystem::create_symlink("../../video0", dev / "v4l/by-id/usb-1234");
    std::filesystem::create_symlink("../../video0", dev / "v4l/by-path/pci-0");
    std::filesystem::create_symlink("../../video2", dev / "v4l/by-path/pci-1");
    compat::setVirtualCameras({{"Twin"}, {"Twin"}, {std::string(70, 'x')}});

    std::vector<std::string> entries;
    for (const auto& camera : listCameras()) entries.push_back(camera->device_name_utf8 + " " + camera->device_id);
    EXPECT_THAT(entries, ElementsAre("Kaméra 摄像头 " + dev.string() + "/v4l/by-id/usb-1234",
                                     "Socket " + dev.string() + "/v4l/by-path/pci-1",
                                     "Plain " + dev.string() + "/video10", "Twin virtual:Twin", "Twin virtual:Twin#2",
                                     std::string(63, 'x') + " virtual:" + std::string(70, 'x')));
}

TEST_F(CameraListTest, EachSizeIsListedOnceLargestFirstAtItsBestRate) {
    const EmulatedWebcam listing(dev / "video0", {.modes = {
                                                      {kYuyv, 320, 240, {1, 120}},
                                                      {kYuyv, 320, 240, {1, 60}},
                                                      {kYuyv, 1280, 720, {1, 10}},
                                                      {kYuyv, 800, 600, {0, 30}},
                                                      {kYuyv, 800, 600, {1, 0}},
                                                      {kYuyv, 640, 480, {1001, 30000}},
                                                      {kYuyv, 480, 640, {1, 15}},
                                                      {kMjpeg, 1280, 720, {1, 60}},
                                                      {kMjpeg, 1280, 720, {1, 25}},
                                                      {V4L2_PIX_FMT_SRGGB10, 4000, 3000},
                                                  }});
    const EmulatedWebcam ranging(dev / "video2", {.modes = {{kYuyv, 800, 608, {1, 50}}}, .statesRanges = true});
    const auto cameras = listCameras();
    ASSERT_EQ(cameras.size(), 2U);
    EXPECT_EQ(modesOf(*cameras[0]), "1280x720@25 640x480@30 320x240@60");
    EXPECT_EQ(modesOf(*cameras[1]), "800x608@30 640x480@30 352x288@30 320x240@30");
}

// Devices as only Windows has them: several pins, other format blocks, and calls that fail.

struct FakeType {
    LONG width;
    GUID format = FORMAT_VideoInfo;
    ULONG size = sizeof(VIDEOINFOHEADER);
};

AM_MEDIA_TYPE* allocateType(const FakeType& fake) {
    const BITMAPINFOHEADER bitmap{.biWidth = fake.width, .biHeight = 100};
    const VIDEOINFOHEADER first{.AvgTimePerFrame = 400000, .bmiHeader = bitmap};
    const VIDEOINFOHEADER2 second{.AvgTimePerFrame = 666666, .bmiHeader = bitmap};
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(fake.size));
    std::memcpy(block, fake.format == FORMAT_VideoInfo2 ? static_cast<const void*>(&second) : &first, fake.size);
    return new (CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE))) AM_MEDIA_TYPE{fake.format, nullptr, fake.size, block};
}

struct FakeCategory : ComObject<IKsPropertySet> {
    explicit FakeCategory(GUID category) : category(category) {}
    HRESULT Get(REFGUID, DWORD, void*, DWORD, void* value, DWORD, DWORD*) override {
        *static_cast<GUID*>(value) = category;
        return S_OK;
    }
    GUID category;
};

struct PinSpec {
    std::optional<GUID> category;
    std::vector<FakeType> types;
    PIN_DIRECTION direction = PINDIR_OUTPUT;
};

struct FakePin : ComObject<IPin> {
    explicit FakePin(PinSpec spec) : spec(std::move(spec)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return spec.category ? makeCom<FakeCategory>(*spec.category)->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    HRESULT QueryPinInfo(PIN_INFO* info) override {
        *info = {nullptr, spec.direction, L"Pin"};
        return S_OK;
    }
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override {
        *types = makeCom<ComEnumerator<IEnumMediaTypes, FakeType, AM_MEDIA_TYPE>>(spec.types, allocateType).Detach();
        return S_OK;
    }
    PinSpec spec;
};

struct FakeFilter : ComObject<IBaseFilter> {
    explicit FakeFilter(std::vector<PinSpec> specs) : specs(std::move(specs)) {}
    HRESULT EnumPins(IEnumPins** pins) override {
        const auto pinOf = [](const PinSpec& spec) { return makeCom<FakePin>(spec).Detach(); };
        *pins = makeCom<ComEnumerator<IEnumPins, PinSpec, IPin>>(specs, pinOf).Detach();
        return S_OK;
    }
    std::vector<PinSpec> specs;
};

struct Nameless : ComObject<IPropertyBag> {
    HRESULT Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return S_OK; }
};

/// Without pins it cannot be bound to a filter.
struct FakeMoniker : ComObject<IMoniker> {
    explicit FakeMoniker(std::vector<PinSpec> pins) : pins(std::move(pins)) {}
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
        return pins.empty() ? E_FAIL : makeCom<FakeFilter>(pins)->QueryInterface(iid, object);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
        return makeCom<Nameless>()->QueryInterface(iid, object);
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_FAIL; }
    std::vector<PinSpec> pins;
};

TEST(CameraWalkTest, OneCategoryOfOutputPinsSpeaksForTheCamera) {
    const GUID still{0xFB6C428A};
    const std::vector<std::vector<PinSpec>> devices = {
        {{PIN_CATEGORY_PREVIEW, {{200}}},
         {PIN_CATEGORY_CAPTURE, {{900}}, PINDIR_INPUT},
         {PIN_CATEGORY_CAPTURE, {{300}, {400, FORMAT_VideoInfo2, 112}, {500, FORMAT_VideoInfo, 80}, {600, still}}}},
        {},
        {{still, {{200}}}, {PIN_CATEGORY_PREVIEW, {{300}}}},
        {{std::nullopt, {{200}}}, {still, {{300}}}, {std::nullopt, {{400}}}},
        {{PIN_CATEGORY_CAPTURE, {}}},
    };
    const auto monikers = makeCom<ComEnumerator<IEnumMoniker, std::vector<PinSpec>, IMoniker>>(
        devices, [](const std::vector<PinSpec>& pins) { return makeCom<FakeMoniker>(pins).Detach(); });

    std::vector<std::string> entries;
    for (const auto& camera : describeCameras(*monikers.Get(), true)) {
        entries.push_back(std::to_string(camera->index) + ": " + modesOf(*camera));
    }
    EXPECT_THAT(entries, ElementsAre("0: 400x100@15 300x100@25", "1: 300x100@25", "2: 400x100@25 200x100@25", "3: "));
    EXPECT_EQ(guid_to_string(PIN_CATEGORY_CAPTURE), "{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
}

TEST(CameraModelTest, ASizeIsMatchedExactlyThenByRatioThenByArea) {
    NativeCameraInfo camera;
    EXPECT_EQ(camera.autoSelectBySize(640, 480), -1);

    camera.params = {{.size = {1920, 1080}}, {.size = {1280, 720}}, {.size = {640, 480}}, {.size = {320, 240}}};
    const std::pair<LMVideoSize, int> cases[] = {
        {{1280, 720}, 1},  {{720, 1280}, 1}, {{1600, 1200}, 2}, {{1024, 576}, 2},
        {{3840, 2160}, 0}, {{160, 120}, 3},  {{0, 0}, 3},       {{100000, 100000}, 0},
    };
    for (const auto& [size, index] : cases) {
        EXPECT_EQ(camera.autoSelectBySize(size.width, size.height), index) << testing::PrintToString(size);
    }
}

TEST(CameraModelTest, ACameraStaysTheSameThroughAChangeOfRateButNotOfSizeOrId) {
    const NativeCameraInfo camera{.device_name = "A", .device_id = "1", .params = {{.size = {640, 480}}}};
    const auto after = [&](auto change) {
        NativeCameraInfo changed = camera;
        change(changed);
        return changed == camera;
    };
    EXPECT_TRUE(after([](auto& c) { c.params[0] = {.fps = 15, .size = {480, 640}}; }));
    EXPECT_FALSE(after([](auto& c) { c.params[0].size = {960, 320}; }));
    EXPECT_FALSE(after([](auto& c) { c.params.emplace_back(); }));
    EXPECT_FALSE(after([](auto& c) { c.device_id = "2"; }));
}

}  // namespace
