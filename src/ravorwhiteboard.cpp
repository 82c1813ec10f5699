// The part of the whiteboard base that calls the facade. The rest is in data/, which knows nothing of it.

#include <ravor/call/qrvcallmanager.h>
#include <ravor/data/qrvabstractwhiteboard.h>
#include <ravor/ravor.h>

namespace {

std::shared_ptr<QRVDataEngine> dataEngineOf(const RAVor& kit) {
    const auto manager = std::dynamic_pointer_cast<QRVCallManager>(kit.getCallManager());
    return manager ? manager->getDataEngine() : nullptr;
}

}  // namespace

void QRVAbstractWhiteboard::registerWhiteboard(RAVor* newKit) {
    const auto manager = newKit ? newKit->getCallManager() : nullptr;
    if (!manager) return;
    manager->registerWhiteboard(shared_from_this(), wbid);
    kit = newKit;
    findDataEngine = [newKit] { return dataEngineOf(*newKit); };
    registered = true;
}

void QRVAbstractWhiteboard::unRegisterWhiteboard() {
    const auto manager = kit ? kit->getCallManager() : nullptr;
    if (!manager) return;
    // The engine's reference may be the only one.
    const auto self = shared_from_this();
    manager->unRegisterWhiteboard(self, wbid);
    kit = nullptr;
    registered = false;
}
