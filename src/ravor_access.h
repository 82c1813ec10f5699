#pragma once

// How the facade's source files reach the transport object and the engines, all of which the call manager owns.

#include <ravor/call/qrvcallmanager.h>

#include <memory>

using CallManagerPtr = std::shared_ptr<QRVCallManagerProtocol>;

/// The facade's call manager is a `QRVCallManager` by contract.
inline QRVCallManager& managerOf(const CallManagerPtr& callManager) {
    return static_cast<QRVCallManager&>(*callManager);
}

/// Each is null when the call manager lacks it.
inline std::shared_ptr<QRVVuder> vuderOf(const CallManagerPtr& callManager) {
    return callManager ? managerOf(callManager).getVuder() : nullptr;
}

inline std::shared_ptr<QRVAudioEngine> audioEngineOf(const CallManagerPtr& callManager) {
    return callManager ? managerOf(callManager).getAudioEngine() : nullptr;
}

inline std::shared_ptr<QRVVideoEngine> videoEngineOf(const CallManagerPtr& callManager) {
    return callManager ? managerOf(callManager).getVideoEngine() : nullptr;
}

inline bool isRegistered(const CallManagerPtr& callManager) {
    const auto vuder = vuderOf(callManager);
    return vuder && !vuder->appID().empty();
}

inline void checkRegistered(const CallManagerPtr& callManager) {
    if (!isRegistered(callManager)) throw "Please call RAVor::registerWithOption before any other member function";
}
