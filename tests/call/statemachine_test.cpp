/*
 * Pins down the order of the state machine's callbacks, its refusals, its handling of bad setup
 * and its textual output. The fixture builds two states and two events whose callbacks append a
 * line to `calls`, each with the state the machine was in at that moment. Tests fire events and
 * compare that list, so it shows both the order and the point at which the current state changes.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "call/statemachine/qrvstatemachine.h"
#include "support/logcapture.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

struct StateMachineTest : testing::Test {
    StateMachineTest() {
        // States go in before the events, because an event that refers to a state the machine does
        // not know is rejected. No initial state is set, so the first one added, A, takes that
        // role.
        machine->addStates({a, b});
        machine->addEvents({go, stay});
        machine->setDidChangeStateBlock([this](const auto&) { note("changed"); });
    }

    void note(const std::string& what) {
        const auto current = machine->currentState();
        // "-" stands for no current state, which is the case until the machine has been activated.
        calls.push_back(what + " in " + (current ? current->name : "-"));
    }
    auto noting(std::string what) {
        // Generic parameters let one lambda serve both states and events, as both have a `name`.
        // `what` is captured by copy because the callback outlives this call.
        return [this, what](const auto& owner, const auto&) { note(owner->name + " " + what); };
    }
    std::shared_ptr<QRVState> state(const char* name) {
        auto made = QRVState::stateWithName(name);
        made->willEnterStateBlock = noting("will enter");
        made->didEnterStateBlock = noting("did enter");
        made->willExitStateBlock = noting("will exit");
        made->didExitStateBlock = noting("did exit");
        made->sameStateBlock = noting("same");
        return made;
    }
    std::shared_ptr<QRVEvent> event(const char* name, QRVStateMap from, std::shared_ptr<QRVState> to) {
        auto made = QRVEvent::eventWithName(name, from, to);
        made->willFireEventBlock = noting("will fire");
        made->didFireEventBlock = noting("did fire");
        return made;
    }

    std::vector<std::string> calls;
    const std::shared_ptr<QRVStateMachine> machine = QRVStateMachine::init();
    // These must stay above the events, since members are initialised in the order of declaration
    // and `go` uses both states.
    const std::shared_ptr<QRVState> a = state("A"), b = state("B");
    // `stay` has no source states, so it may fire from any state, and no destination, so it runs
    // the same-state callback in place of the enter and exit ones.
    const std::shared_ptr<QRVEvent> go = event("go", {{"A", a}}, b), stay = event("stay", {}, nullptr);
    const std::shared_ptr<nlohmann::json> userInfo = std::make_shared<nlohmann::json>();
};

TEST_F(StateMachineTest, FiringActivatesAndRunsTheCallbacksInOrder) {
    // Firing on an inactive machine activates it first, which accounts for the two "enter" lines
    // of A. The current state switches between "B will enter" and "changed", so A's "did exit"
    // already sees B. `stay` causes no "changed" line.
    EXPECT_TRUE(machine->fireEventNamed("go", nullptr, 0));
    EXPECT_TRUE(machine->fireEventNamed("stay", nullptr, 0));
    EXPECT_THAT(calls, ElementsAre("A will enter in -", "A did enter in A", "go will fire in A", "A will exit in A",
                                   "B will enter in A", "changed in B", "A did exit in B", "B did enter in B",
                                   "go did fire in B", "stay will fire in B", "B same in B", "stay did fire in B"));
}

TEST_F(StateMachineTest, RefusedFiringChangesNothingAndSaysWhy) {
    machine->activate();
    // Drops the lines written by the activation, so that the empty list at the end speaks for the
    // refusals alone.
    calls.clear();

    go->shouldFireEventBlock = [](const auto&, const auto&) { return false; };
    EXPECT_FALSE(machine->fireEvent(go, userInfo, 0));
    EXPECT_THAT(userInfo->value("reason", ""), HasSubstr("'go' event was declined"));
    EXPECT_TRUE(machine->isInState("A"));

    // Sets the state directly without running any enter, exit or change callback, as the empty
    // list below confirms.
    machine->setCurrentState(b);
    EXPECT_FALSE(machine->canFireEvent("go"));
    EXPECT_FALSE(machine->fireEvent(go, userInfo, 0));
    // The refusal is written into the caller's object and replaces the reason left by the declined
    // firing above.
    EXPECT_EQ(userInfo->value("msg", ""), "The event cannot be fired from the current state.");
    EXPECT_THAT(userInfo->value("reason", ""), testing::EndsWith("from the following states: A,"));

    EXPECT_FALSE(machine->fireEventNamed("unknown", nullptr, 0));
    EXPECT_THAT(calls, ElementsAre());
}

TEST_F(StateMachineTest, CallbackMayFireAndSharesTheCallersUserInfo) {
    // Fires `stay` and not `go`, which would call this block again without end. The result goes
    // through the transition's `userInfo`, and finding it in the caller's object shows that it is
    // not a copy.
    go->didFireEventBlock = [](const auto&, const std::shared_ptr<QRVTransition>& transition) {
        (*transition->userInfo)["nested"] = transition->stateMachine->fireEventNamed("stay", nullptr, 0);
    };
    EXPECT_TRUE(machine->fireEvent(go, userInfo, 0));
    EXPECT_EQ(userInfo->at("nested"), true);
}

TEST_F(StateMachineTest, MisconfigurationIsLoggedAndIgnored) {
    const support::LogCapture log;
    EXPECT_EQ(QRVState::stateWithName(""), nullptr);
    EXPECT_EQ(QRVEvent::eventWithName("", {}, a), nullptr);
    // A second state named A is ignored, and so is the second `go` below; the lookups at the end
    // still find the originals.
    machine->addState(state("A"));
    machine->addEvent(nullptr);
    machine->addEvent(event("fromNowhere", {{"C", state("C")}}, a));
    machine->addEvent(event("toNowhere", {}, state("C")));
    machine->addEvent(event("go", {}, a));
    // From here on the setup is frozen. The state, the event and the initial state that follow are
    // each refused, which makes three "when active" entries.
    machine->activate();
    machine->addState(state("D"));
    machine->addEvents({event("late", {}, a)});
    machine->setInitialState(b);
    // A null state is ignored, so the machine remains in A.
    machine->setCurrentState(nullptr);

    EXPECT_EQ(log.count("references a state 'C'"), 2u);
    EXPECT_EQ(log.count("when active"), 3u);
    EXPECT_EQ(machine->stateNamed("A"), a);
    EXPECT_EQ(machine->eventNamed("go"), go);
    EXPECT_EQ(machine->description(),
              "<StateMachine 2 States, 2 Events. currentState=A, initialState='A', isActive=YES>");
}

TEST_F(StateMachineTest, DescribesItself) {
    EXPECT_EQ(go->description(), "<QRVEvent 'go' transitions from 'A'. to 'B'>");
    EXPECT_EQ(describeStates(stay->sourceStates), "any state");
    // `stay` is missing from the graph: with neither a source nor a destination there is no arrow
    // to draw.
    EXPECT_EQ(machine->dotDescription(),
              "digraph StateMachine {\n"
              "  \"\" [style=\"invis\"]; \"\" -> \"A\" [dir=both, arrowtail=dot]; // Initial State\n"
              "  \"A\" -> \"B\" [label=\"go\", fontname=\"Menlo Italic\", fontsize=9];\n"
              "}");
}

}  // namespace
