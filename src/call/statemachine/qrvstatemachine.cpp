/*
 * Keeps states and events in maps by name and moves the current state between them, running the
 * callbacks set on the event and on both states. States have to be added before the events that
 * name them, because addEvent checks against the states already there. A firing activates the
 * machine if need be, checks the event, wraps it in a QRVTransition and hands that to move(). One
 * recursive mutex covers activation and firing, while the current state sits in a guarded member
 * that queries read without that mutex.
 */
#include "call/statemachine/qrvstatemachine.h"

#include <vuder/log.h>
#include <vuder/nlock.h>

#include <nlohmann/json.hpp>

namespace {

// Callbacks are optional, and calling an empty std::function would throw std::bad_function_call.
template <typename Block, typename... Arguments>
void runIfSet(const Block& block, const Arguments&... arguments) {
    if (block) block(arguments...);
}

// Works for both maps, whose values are shared pointers, and gives null for an unknown name
// without inserting an entry.
template <typename Map>
typename Map::mapped_type lookUp(const Map& map, const std::string& name) {
    const auto found = map.find(name);
    return found == map.end() ? nullptr : found->second;
}

std::string nameOf(const QRVStateMachine::State& state) {
    return state ? state->name : std::string();
}

// Writes into the JSON object that the caller holds, so he can read the reason after the call. A
// null pointer is accepted and loses the explanation. The JSON itself has to be an object or null,
// since a string key on another type throws. The constant false lets fireEvent return the call
// directly.
bool refuse(const QRVStateMachine::UserInfo& userInfo, const std::string& reason) {
    if (userInfo) {
        (*userInfo)["msg"] = "The event cannot be fired from the current state.";
        (*userInfo)["reason"] = reason;
    }
    return false;
}

std::string wrongStateReason(const QRVEvent& event, const QRVState& current) {
    std::string reason = "An attempt was made to fire the '" + event.name + "' event while in the '" + current.name +
                         "' state, but the event can only be fired from the following states: ";
    for (const auto& [name, state] : event.sourceStates) reason += name + ",";
    return reason;
}

std::string declinedReason(const QRVEvent& event) {
    return "An attempt to fire the '" + event.name +
           "' event was declined because `shouldFireEventBlock` returned `NO`.";
}

}  // namespace

std::shared_ptr<QRVStateMachine> QRVStateMachine::init() {
    return std::shared_ptr<QRVStateMachine>(new QRVStateMachine);
}

// Returns true when the caller must leave the configuration alone; `what` names the refused
// operation in the log. The freeze matters because stateNamed, eventNamed and the firing checks
// read the maps with no lock against a writer.
bool QRVStateMachine::refusedWhileActive(const char* what) const {
    if (active_) QRV_ERROR("Cannot set %s when active", what);
    return active_;
}

void QRVStateMachine::addState(const State& state) {
    if (refusedWhileActive("addState") || !state) return;
    // emplace keeps the entry that is already there, so a second state of the same name changes
    // neither the map nor the initial state.
    if (!states_.emplace(state->name, state).second) {
        QRV_ERROR("State with name `%s` already exists", state->name.c_str());
        return;
    }
    // A state given earlier to setInitialState keeps its place; otherwise the first one added
    // takes it.
    if (!initialState_) initialState_ = state;
}

void QRVStateMachine::addStates(const std::vector<State>& states) {
    // Tested here as well as in addState, so that a refused batch logs one error and not one for
    // each state.
    if (refusedWhileActive("addStates")) return;
    for (const auto& state : states) addState(state);
}

bool QRVStateMachine::knowsStateOf(const QRVEvent& event, const std::string& stateName) const {
    if (states_.contains(stateName)) return true;
    QRV_ERROR(
        "Cannot add event '%s' to the state machine: the event references a state '%s', which has not been added to "
        "the state machine.",
        event.name.c_str(), stateName.c_str());
    return false;
}

void QRVStateMachine::addEvent(const Event& event) {
    if (refusedWhileActive("addEvent")) return;
    if (!event) {
        QRV_ERROR("Cannot add a `nil` event to the state machine.");
        return;
    }
    // Just the names are compared, here and again in canFireEvent; the state objects in the
    // event's map are not looked at. One unknown name rejects the whole event.
    for (const auto& [name, state] : event->sourceStates) {
        if (!knowsStateOf(*event, name)) return;
    }
    if (event->destinationState && !knowsStateOf(*event, event->destinationState->name)) return;
    events_.emplace(event->name, event);
}

void QRVStateMachine::addEvents(const std::vector<Event>& events) {
    if (refusedWhileActive("addEvents")) return;
    for (const auto& event : events) addEvent(event);
}

void QRVStateMachine::setInitialState(const State& state) {
    if (!refusedWhileActive("initialState")) initialState_ = state;
}

void QRVStateMachine::setCurrentState(const State& state) {
    if (!state) {
        QRV_ERROR("Cannot assign currentState to `nil`: Expected a `QRVState` object.");
        return;
    }
    currentState_ = state;
}

void QRVStateMachine::setDidChangeStateBlock(ChangeBlock block) {
    // move() reads this block during a firing, so replacing it waits until a firing on another
    // thread has ended.
    NLock lock(mutex_);
    didChangeStateBlock_ = std::move(block);
}

void QRVStateMachine::activate() {
    NLock lock(mutex_);
    if (active_) {
        QRV_TRACE("The state machine has already been activated.");
        return;
    }
    if (!initialState_) {
        QRV_ERROR("Cannot activate a state machine without an initial state.");
        return;
    }
    // Set before the callbacks, so that an event fired from one of them does not activate the
    // machine again. Fired from will-enter, it normally finds no current state yet and is refused;
    // fired from did-enter, it starts from the initial state.
    active_ = true;
    runIfSet(initialState_->willEnterStateBlock, initialState_, nullptr);
    currentState_ = initialState_;
    runIfSet(initialState_->didEnterStateBlock, initialState_, nullptr);
}

bool QRVStateMachine::isInState(const std::string& name) const {
    const State current = currentState();
    return current && current->name == name;
}

bool QRVStateMachine::isInState(const State& state) const {
    return state && isInState(state->name);
}

QRVStateMachine::State QRVStateMachine::stateNamed(const std::string& name) const {
    return lookUp(states_, name);
}

QRVStateMachine::Event QRVStateMachine::eventNamed(const std::string& name) const {
    return lookUp(events_, name);
}

bool QRVStateMachine::canFireEvent(const Event& event) const {
    // The name of the current state is looked up among the sources, and an empty map accepts it
    // whatever it is. Before there is a current state the name is empty, so an event with named
    // sources does not pass.
    return event && (event->sourceStates.empty() || event->sourceStates.contains(nameOf(currentState())));
}

bool QRVStateMachine::canFireEvent(const std::string& name) const {
    return canFireEvent(eventNamed(name));
}

bool QRVStateMachine::fireEvent(const Event& event, const UserInfo& userInfo, int /*errorCode*/) {
    // The mutex is recursive: activate() takes it again below, and so does a callback that fires
    // another event on this thread.
    NLock lock(mutex_);
    if (!active_) activate();
    const State current = currentState();
    // Still null if activation found no initial state, or if this call comes from the initial
    // state's will-enter callback.
    if (!current) return refuse(userInfo, "The state machine has no state.");
    if (!event) return refuse(userInfo, "There is no such event.");
    if (!canFireEvent(event)) return refuse(userInfo, wrongStateReason(*event, *current));

    // The transition needs a shared pointer to this machine. shared_from_this can supply it
    // because init() is the way to create one and returns it already owned by a shared pointer.
    const auto transition = QRVTransition::transitionWithEvent(event, current, shared_from_this(), userInfo);
    // Asked last, once the source state is known to fit, and before move() has run a callback or
    // changed the state.
    if (event->shouldFireEventBlock && !event->shouldFireEventBlock(event, transition)) {
        return refuse(userInfo, declinedReason(*event));
    }
    move(transition);
    lock.setUnlock();

    // A callback may have fired another event inside move(), so the state shown here can lie
    // beyond this event's destination.
    QRV_TRACE("Current StateMachine info: %s", description().c_str());
    return true;
}

bool QRVStateMachine::fireEventNamed(const std::string& name, const UserInfo& userInfo, int errorCode) {
    // An unknown name becomes a null event, which fireEvent refuses with its own reason.
    return fireEvent(eventNamed(name), userInfo, errorCode);
}

void QRVStateMachine::move(const std::shared_ptr<QRVTransition>& transition) {
    // Fixed now, since a callback may fire another event.
    const Event event = transition->event;
    const State from = currentState();
    const State to = event->destinationState;
    QRV_TRACE("stateMachine fire event: %s in state:%s transit to state:%s", event->name.c_str(), from->name.c_str(),
              nameOf(to).c_str());

    runIfSet(event->willFireEventBlock, event, transition);
    // States are compared by name, so an event leading back to the current state counts as
    // staying, just like one without a destination. The current state is then not assigned and the
    // machine's did-change block does not run.
    if (!to || to->name == from->name) {
        runIfSet(from->sameStateBlock, from, transition);
    } else {
        runIfSet(from->willExitStateBlock, from, transition);
        runIfSet(to->willEnterStateBlock, to, transition);
        // The change sits between the two groups of callbacks: will-exit and will-enter still find
        // the old state in currentState(), while did-change, did-exit and did-enter find the new
        // one.
        currentState_ = to;
        runIfSet(didChangeStateBlock_, transition);
        runIfSet(from->didExitStateBlock, from, transition);
        runIfSet(to->didEnterStateBlock, to, transition);
    }
    runIfSet(event->didFireEventBlock, event, transition);
}

std::string QRVStateMachine::description() const {
    return "<StateMachine " + std::to_string(states_.size()) + " States, " + std::to_string(events_.size()) +
           " Events. currentState=" + nameOf(currentState()) + ", initialState='" + nameOf(initialState_) +
           "', isActive=" + (active_ ? "YES" : "NO") + ">";
}

std::string QRVStateMachine::dotDescription() const {
    std::string dot = "digraph StateMachine {\n";
    if (initialState_) {
        dot += "  \"\" [style=\"invis\"]; \"\" -> \"" + initialState_->name +
               "\" [dir=both, arrowtail=dot]; // Initial State\n";
    }
    if (const State current = currentState()) dot += "  \"" + current->name + "\" [style=bold]; // Current State\n";
    for (const auto& [name, event] : events_) {
        for (const auto& [source, state] : event->sourceStates) {
            // An event without a destination is drawn as a loop, from each source back to itself.
            const std::string& destination = event->destinationState ? event->destinationState->name : source;
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a description, read once while debugging
            dot += "  \"" + source + "\" -> \"" + destination + "\" [label=\"" + name +
                   "\", fontname=\"Menlo Italic\", fontsize=9];\n";
        }
    }
    return dot + "}";
}
