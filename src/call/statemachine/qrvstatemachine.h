#pragma once

#include <vuder/guarded.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "call/statemachine/qrvtransition.h"

/// A state machine whose states and events go by name. It knows nothing about calls.
///
/// One thread configures it; activation, or the first firing, freezes the configuration. From then on any thread may
/// fire: firings are serialised, and a callback may fire again on its own thread. Queries never wait for a firing.
class QRVStateMachine : public std::enable_shared_from_this<QRVStateMachine> {
public:
    using State = std::shared_ptr<QRVState>;
    using Event = std::shared_ptr<QRVEvent>;
    using EventMap = std::unordered_map<std::string, Event>;
    using UserInfo = std::shared_ptr<nlohmann::json>;
    using ChangeBlock = std::function<void(const std::shared_ptr<QRVTransition>&)>;

    static std::shared_ptr<QRVStateMachine> init();
    virtual ~QRVStateMachine() = default;

    /// Misuse while configuring is logged and ignored. The first state added is the initial one.
    void addState(const State& state);
    void addStates(const std::vector<State>& states);
    /// The event's states must have been added. Of two events with one name the first stays.
    void addEvent(const Event& event);
    void addEvents(const std::vector<Event>& events);
    void setInitialState(const State& state);

    /// Runs no callback.
    void setCurrentState(const State& state);
    void setDidChangeStateBlock(ChangeBlock block);

    /// Enters the initial state. A second activation changes nothing.
    void activate();
    bool isActive() const { return active_; }

    /// Null before activation.
    State currentState() const { return currentState_.load(); }
    bool isInState(const std::string& name) const;
    bool isInState(const State& state) const;
    State stateNamed(const std::string& name) const;
    Event eventNamed(const std::string& name) const;
    const QRVStateMap& states() const { return states_; }
    const EventMap& events() const { return events_; }

    bool canFireEvent(const Event& event) const;
    bool canFireEvent(const std::string& name) const;

    /// Runs, in this order: the event's will-fire, the old state's will-exit, the new state's will-enter, the change,
    /// the machine's did-change, the old state's did-exit, the new state's did-enter, the event's did-fire.
    /// A refused firing changes nothing, returns false and explains itself under "msg" and "reason" in `userInfo`.
    bool fireEvent(const Event& event, const UserInfo& userInfo, int errorCode);
    bool fireEventNamed(const std::string& name, const UserInfo& userInfo, int errorCode);

    std::string description() const;
    /// The machine as a Graphviz graph.
    std::string dotDescription() const;

private:
    QRVStateMachine() = default;

    bool refusedWhileActive(const char* what) const;
    bool knowsStateOf(const QRVEvent& event, const std::string& stateName) const;
    void move(const std::shared_ptr<QRVTransition>& transition);

    QRVStateMap states_;
    EventMap events_;
    State initialState_;
    QRVGuarded<State> currentState_;
    std::atomic<bool> active_{false};
    ChangeBlock didChangeStateBlock_;
    std::recursive_mutex mutex_;
};
