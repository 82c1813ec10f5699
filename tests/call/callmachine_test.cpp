// The call's states and events, as the call manager builds them, apart from what their handlers do.

#include <gmock/gmock.h>
#include <ravor/call/qrvcallmanager.h>

#include <array>
#include <map>

#include "call/statemachine/qrvstatemachine.h"
#include "scriptedvuder.h"
#include "support/wait.h"

namespace {

/// Reaches the machine of a manager that has no engines.
struct MachineOwner : QRVCallManager {
    MachineOwner() : QRVCallManager(nullptr, nullptr, nullptr, std::make_shared<support::ScriptedVuder>()) {}
    static std::shared_ptr<MachineOwner> create() {
        const auto owner = std::make_shared<MachineOwner>();
        owner->setupStateMachine();
        return owner;
    }
    std::shared_ptr<QRVStateMachine> machine() const { return stateMachine.load(); }
};

/// Ends a manager as the facade does, however the test leaves.
struct Ending {
    ~Ending() {
        manager->close();
        manager->destory();
    }
    std::shared_ptr<QRVCallManager> manager;
};

/// Only what the table says is left: a firing then has no effect besides the change of state.
void removeHandlers(QRVStateMachine& machine) {
    for (const auto& [name, state] : machine.states()) {
        state->willEnterStateBlock = state->didEnterStateBlock = nullptr;
        state->willExitStateBlock = state->didExitStateBlock = state->sameStateBlock = nullptr;
    }
    for (const auto& [name, event] : machine.events()) event->willFireEventBlock = event->didFireEventBlock = nullptr;
}

TEST(CallMachineTest, EachEventIsFiredFromItsStatesOnlyAndLeadsWhereItShould) {
    constexpr const char* kRefused = "-";
    constexpr std::array<const char*, 4> kStates{"Idle", "Calling", "Called", "InCall"};
    // The state that the machine is in after the firing, from each of the four; "-" where the firing is refused.
    const std::map<std::string, std::array<const char*, 4>> table{
        {"invite", {"Calling", "-", "-", "-"}},
        {"accept", {"-", "-", "InCall", "-"}},
        {"reject", {"-", "-", "Idle", "-"}},
        {"cancel", {"-", "Idle", "-", "-"}},
        {"end", {"-", "Idle", "Idle", "Idle"}},
        {"invite_member", {"-", "-", "-", "InCall"}},
        {"kick_member", {"-", "-", "-", "InCall"}},
        {"recv_invite", {"Called", "-", "-", "-"}},
        {"recv_sid_created", {"-", "Calling", "-", "-"}},
        {"recv_ring", {"-", "Calling", "-", "-"}},
        {"recv_server_ring", {"-", "Calling", "-", "-"}},
        {"recv_accept", {"-", "InCall", "-", "-"}},
        {"recv_reject", {"-", "Idle", "-", "-"}},
        {"recv_cancel", {"-", "-", "Idle", "Idle"}},
        {"recv_busy", {"-", "Idle", "-", "-"}},
        {"recv_end", {"-", "Idle", "Idle", "Idle"}},
        {"recv_member_state", {"-", "Calling", "Called", "InCall"}},
        {"timeout_calling", {"-", "Idle", "-", "-"}},
        {"timeout_called", {"-", "-", "Idle", "-"}},
        {"callkit_active_audio", {"-", "Calling", "Called", "InCall"}},
        {"callkit_deactive_audio", {"Idle", "Calling", "-", "InCall"}},
    };
    const auto owner = MachineOwner::create();
    const Ending ending{owner};
    const auto machine = owner->machine();
    ASSERT_EQ(machine->currentState()->name, "Idle");
    ASSERT_EQ(machine->states().size(), kStates.size());
    ASSERT_EQ(machine->events().size(), table.size());
    for (const char* silent : {"recv_server_ring", "callkit_active_audio", "callkit_deactive_audio"}) {
        const auto event = machine->eventNamed(silent);
        EXPECT_FALSE(event->willFireEventBlock || event->didFireEventBlock) << silent << " runs a handler";
    }

    removeHandlers(*machine);
    for (const auto& [event, outcomes] : table) {
        for (size_t from = 0; from < kStates.size(); ++from) {
            machine->setCurrentState(machine->stateNamed(kStates[from]));
            const bool refused = std::string(outcomes[from]) == kRefused;
            EXPECT_EQ(machine->fireEventNamed(event, nullptr, 0), !refused) << event << " from " << kStates[from];
            EXPECT_EQ(machine->currentState()->name, refused ? kStates[from] : outcomes[from])
                << event << " from " << kStates[from];
        }
    }
}

TEST(CallMachineTest, MachineKeepsItsManagerUntilTheManagerIsDestroyed) {
    auto owner = MachineOwner::create();
    owner->registerSignalHandler();
    const std::weak_ptr<QRVCallManager> weak = owner;
    auto machine = owner->machine();
    owner.reset();
    ASSERT_FALSE(weak.expired()) << "the handlers hold the manager";
    EXPECT_TRUE(machine->fireEventNamed(
        "recv_invite",
        std::make_shared<nlohmann::json>(nlohmann::json{{"from", 42}, {"sid", 900}, {"relays", {"relay:2"}}}), 0));
    EXPECT_EQ(weak.lock()->getCurrentState(), "Called");

    weak.lock()->close();
    weak.lock()->destory();
    EXPECT_FALSE(machine->isInState("Called")) << "destroying ends the call";
    machine.reset();
    // Tasks that ended or were cancelled let go of it as the queue gets to them.
    EXPECT_TRUE(support::waitUntil([&] { return weak.expired(); })) << "letting go of the machine lets go of it";
}

}  // namespace
