/*
 * Builds events and renders them as text for logs; both descriptions work for an event that stays
 * put, whose destination is null.
 */
#include "call/statemachine/qrvevent.h"

#include <vuder/log.h>

std::shared_ptr<QRVEvent> QRVEvent::eventWithName(std::string name, QRVStateMap sourceStates,
                                                  std::shared_ptr<QRVState> destinationState) {
    if (name.empty()) {
        QRV_ERROR("The event name cannot be blank.");
        return nullptr;
    }
    auto event = std::make_shared<QRVEvent>();
    event->name = std::move(name);
    event->sourceStates = std::move(sourceStates);
    event->destinationState = std::move(destinationState);
    return event;
}

// With source 'idle' and destination 'ringing' the text reads: transitions from 'idle'. to
// 'ringing', the full stop coming from describeStates.
std::string QRVEvent::description() const {
    return "<QRVEvent '" + name + "' transitions from " + describeStates(sourceStates) + " to '" + destinationName() +
           "'>";
}

std::string QRVEvent::destinationName() const {
    return destinationState ? destinationState->name : std::string();
}
