#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>

class QRVTransition;

/// A named state of a `QRVStateMachine`. Its owner assigns the callbacks that it needs.
class QRVState {
public:
    /// The transition is null when activation enters the initial state.
    using Block = std::function<void(const std::shared_ptr<QRVState>&, const std::shared_ptr<QRVTransition>&)>;

    /// Null for an empty name.
    static std::shared_ptr<QRVState> stateWithName(std::string name, std::shared_ptr<nlohmann::json> userInfo = {});

    std::string description() const;

    std::string name;
    std::shared_ptr<nlohmann::json> userInfo;
    Block willEnterStateBlock;
    Block didEnterStateBlock;
    Block willExitStateBlock;
    Block didExitStateBlock;
    /// Runs in place of the other four for an event that leads to no other state.
    Block sameStateBlock;
};

/// States by name.
using QRVStateMap = std::unordered_map<std::string, std::shared_ptr<QRVState>>;

std::string describeStates(const QRVStateMap& states);
