/*
 * Builds named states and turns a set of them into text, which QRVEvent uses for its description.
 */
#include "call/statemachine/qrvstate.h"

#include <vuder/log.h>

std::shared_ptr<QRVState> QRVState::stateWithName(std::string name, std::shared_ptr<nlohmann::json> userInfo) {
    if (name.empty()) {
        QRV_ERROR("The `name` cannot be blank.");
        return nullptr;
    }
    auto state = std::make_shared<QRVState>();
    state->name = std::move(name);
    state->userInfo = std::move(userInfo);
    return state;
}

std::string QRVState::description() const {
    return "<QRVState '" + name + "'>";
}

std::string describeStates(const QRVStateMap& states) {
    if (states.empty()) return "any state";
    std::string text;
    for (const auto& [name, state] : states) text += "'" + name + "',";
    // The loop leaves a comma at the end, which becomes the full stop: 'a','b', turns into
    // 'a','b'. in the map's own order.
    text.back() = '.';
    return text;
}
