#include <memory>

#include "manager.h"

#ifdef WITH_ENTRY_POINT

namespace {

struct Manager : TavLiveRoomMgr {
    explicit Manager(const RAVor* owner) : owner(owner) {}
    const RAVor* facade() const override { return owner; }

    const RAVor* owner;
};

}  // namespace

// The C name is only for looking the function up; its callers are C++.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" __attribute__((visibility("default"))) std::shared_ptr<TavLiveRoomMgr> getTavLiveMgr(RAVor* facade) {
    // Not make_shared: it leaves a symbol that keeps the library from ever being unloaded.
    return std::shared_ptr<TavLiveRoomMgr>(new Manager(facade));
}

#endif
