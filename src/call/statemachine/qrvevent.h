#pragma once

#include "call/statemachine/qrvstate.h"

/// A named event of a `QRVStateMachine`: where it may be fired and where it leads. Its owner assigns the callbacks.
class QRVEvent {
public:
    using Block = std::function<void(const std::shared_ptr<QRVEvent>&, const std::shared_ptr<QRVTransition>&)>;
    using Test = std::function<bool(const std::shared_ptr<QRVEvent>&, const std::shared_ptr<QRVTransition>&)>;

    /// Null for an empty name.
    static std::shared_ptr<QRVEvent> eventWithName(std::string name, QRVStateMap sourceStates,
                                                   std::shared_ptr<QRVState> destinationState);

    std::string description() const;
    /// Empty without a destination.
    std::string destinationName() const;

    std::string name;
    QRVStateMap sourceStates;                    ///< Empty for any state.
    std::shared_ptr<QRVState> destinationState;  ///< Null to stay in the current state.
    Test shouldFireEventBlock;                   ///< False declines the firing before any other callback has run.
    Block willFireEventBlock;
    Block didFireEventBlock;
};
