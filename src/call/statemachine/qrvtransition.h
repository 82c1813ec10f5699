/*
 * Bundles an event, the state it was fired from, the machine and the caller's data, so that
 * callbacks get them in one object.
 */
#pragma once

#include "call/statemachine/qrvevent.h"

// A declaration is enough for the shared pointer below, and the machine's own header includes this
// one, so including it here would be circular.
class QRVStateMachine;

/// One firing, as its callbacks see it.
class QRVTransition {
public:
    static std::shared_ptr<QRVTransition> transitionWithEvent(std::shared_ptr<QRVEvent> event,
                                                              std::shared_ptr<QRVState> sourceState,
                                                              std::shared_ptr<QRVStateMachine> stateMachine,
                                                              std::shared_ptr<nlohmann::json> userInfo) {
        auto transition =
            std::make_shared<QRVTransition>(std::move(event), std::move(sourceState), std::move(stateMachine));
        transition->userInfo = std::move(userInfo);
        return transition;
    }

    QRVTransition(std::shared_ptr<QRVEvent> event, std::shared_ptr<QRVState> sourceState,
                  std::shared_ptr<QRVStateMachine> stateMachine)
        : event(std::move(event)), sourceState(std::move(sourceState)), stateMachine(std::move(stateMachine)) {}

    // Null for an event that stays in the current state, so callbacks must test it before use.
    std::shared_ptr<QRVState> destinationState() const { return event->destinationState; }

    std::shared_ptr<QRVEvent> event;
    std::shared_ptr<QRVState> sourceState;
    // An owning pointer: a callback that keeps the transition also keeps the machine alive.
    std::shared_ptr<QRVStateMachine> stateMachine;
    /// The very object that the firing's caller holds; may be null.
    std::shared_ptr<nlohmann::json> userInfo;
};
