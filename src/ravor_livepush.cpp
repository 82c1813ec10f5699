#include <ravor/ravor.h>
#include <windows.h>

#include <atomic>

namespace {

using EntryPoint = std::shared_ptr<TavLiveRoomMgr> (*)(RAVor*);

/// The plug-in serves one facade at a time.
std::atomic<const RAVor*> pluginOwner{nullptr};

/// Ties the library to its manager, whose destructor is part of the library's code.
class Plugin {
public:
    Plugin() : library_(LoadLibraryW(L"Quillon.dll")) {}
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    ~Plugin() {
        // Somebody got a reference from the plug-in itself, and there is no telling when he lets go of it.
        if (manager_.use_count() > 1) return;
        manager_.reset();
        if (library_) FreeLibrary(library_);
    }

    /// False without the library or its entry point.
    bool attachTo(RAVor& facade) {
        const FARPROC entry = library_ ? GetProcAddress(library_, "getTavLiveMgr") : nullptr;
        if (entry) manager_ = reinterpret_cast<EntryPoint>(entry)(&facade);
        return entry != nullptr;
    }

    TavLiveRoomMgr* manager() const { return manager_.get(); }

private:
    const HMODULE library_;
    std::shared_ptr<TavLiveRoomMgr> manager_;
};

}  // namespace

std::shared_ptr<TavLiveRoomMgr> RAVor::getLivePushMgr() {
    if (const RAVor* nobody = nullptr; pluginOwner.compare_exchange_strong(nobody, this)) {
        const auto plugin = std::make_shared<Plugin>();
        if (plugin->attachTo(*this)) {
            livePushMgr = std::shared_ptr<TavLiveRoomMgr>(plugin, plugin->manager());
        } else {
            pluginOwner = nullptr;
        }
    }
    return livePushMgr;
}

void RAVor::releaseLivePushMgr() {
    livePushMgr.reset();
    const RAVor* self = this;
    pluginOwner.compare_exchange_strong(self, nullptr);
}
