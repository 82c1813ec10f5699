#include "e2e/harness/party.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <stdexcept>
#include <utility>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPrintedLogBytes = 6000;
constexpr int kJoined = 4;

}  // namespace

Party::Party(const support::TestServer& server, int64_t uid, const std::vector<std::string>& environment,
             const support::Proxy* link)
    : uid(uid), process_({support::builtProgram(program)}, environment) {
    const support::Profile profile = link ? link->route(server.issue(uid)) : server.issue(uid);
    run("start", profile.appID, profile.secret, profile.text, directory_.string());
    run("loginDirect", uid, profile.token);
    if (const Json result = await("loggedIn"); result[0] != QRVLoginOk) fail("login gave " + result.dump());
}

Party::~Party() {
    quit();
    if (testing::Test::HasFailure() || std::uncaught_exceptions() > 0) printLog();
}

void Party::quit() {
    if (std::exchange(ended_, true)) return;
    process_.closeInput();
    const auto deadline = Clock::now() + support::kDeadline;
    while (process_.readLine() && Clock::now() < deadline) {
    }
    EXPECT_EQ(process_.wait(), 0) << "party " << uid << " did not exit cleanly";
}

void Party::kill() {
    ended_ = true;
    process_.signal(SIGKILL);
    process_.wait();
}

void Party::fail(const std::string& what) const {
    ADD_FAILURE() << "party " << uid << ": " << what;
    throw std::runtime_error("the test cannot go on");
}

void Party::printLog() const {
    const std::string log = support::readFile(directory_ / "ravor.log");
    std::cerr << "---- party " << uid << "\n" << log.substr(log.size() - std::min(log.size(), kPrintedLogBytes));
}

Json Party::readMessage(const std::string& awaited, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const auto line = left.count() > 0 ? process_.readLine(left) : std::nullopt;
    if (!line) fail("waited in vain for " + awaited);

    // Only messages come on this pipe, so a line that is none is a message that was damaged, and would be missed.
    Json message = Json::parse(*line, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded()) fail("printed what is not a message: " + *line);
    if (!message.contains("event")) return message;
    events_.push_back(std::move(message));
    return nullptr;
}

Json Party::request(const std::string& op, const Json& args) {
    process_.writeLine(Json{{"op", op}, {"args", args}}.dump());
    for (const auto deadline = Clock::now() + support::kDeadline;;) {
        const Json message = readMessage("the reply to " + op, deadline);
        if (message.contains("error")) fail(op + " threw " + message["error"].dump());
        if (message.contains("reply")) return message["reply"];
    }
}

void Party::runTogether(const std::vector<Json>& commands) {
    Json requests = Json::array();
    for (const Json& command : commands) {
        const Json::array_t args(command.begin() + 1, command.end());
        requests.push_back({{"op", command[0]}, {"args", args}});
    }
    run("batch", requests);
}

Json Party::await(const std::string& event, const std::function<bool(const Json&)>& test) {
    const auto deadline = Clock::now() + support::kDeadline;
    for (size_t index = 0;; ++index) {
        while (index == events_.size()) readMessage(event, deadline);
        const Json& candidate = events_[index];
        if (candidate["event"] != event || (test && !test(candidate["args"]))) continue;
        Json args = candidate["args"];
        events_.erase(events_.begin() + static_cast<ptrdiff_t>(index));
        return args;
    }
}

size_t Party::pending(const std::string& event) {
    // Whatever was printed before the reply has been read with it.
    runTogether({});
    return std::count_if(events_.begin(), events_.end(), [&](const Json& one) { return one["event"] == event; });
}

void Party::clearEvents() {
    runTogether({});
    events_.clear();
}

void Party::awaitState(const std::string& state) {
    runUntil([&](const Json& current) { return current == state; }, "getCurrentState");
}

void Party::settle() {
    run("settle");
    await("settled");
}

void Party::awaitLog(const std::string& text) {
    if (!support::waitUntil([&] { return !log(text).empty(); })) fail("never logged " + text);
}

int64_t connect(Party& caller, Party& callee, int media) {
    caller.run("callOneOne", callee.uid, media);
    // The callbacks of a call that has just ended may still be on their way, even once its state says Idle.
    const auto ofThisCall = [&](const Json& args) {
        return args[1] == caller.uid && args[0] == caller.run("getCallInfo")["sid"];
    };
    const int64_t sid = callee.await("onReceiveInvite", ofThisCall)[0];
    callee.run("accept");
    for (Party* party : {&caller, &callee}) {
        party->await("onCallConnected", [&](const Json& args) { return args[0] == sid; });
    }
    return sid;
}

void awaitSignalsBetween(Party& one, Party& other) {
    static int marks = 0;
    for (const auto& [from, to] : {std::pair(&one, &other), std::pair(&other, &one)}) {
        // Its queue has run all it held, the hang-up included: an invite that it sent went before the hang-up's end,
        // and one that it had not sent yet never goes. The signals of one party keep their order, so the mark
        // reaches the other after them ...
        from->settle();
        const std::string mark = "all sent " + std::to_string(++marks);
        from->run("sendCustomSignal", Json{{"to", to->uid}, {"uuid", mark}});
        to->await("onReceiveCustomSignal", [&](const Json& args) { return args[0]["uuid"] == mark; });
        // ... where each call signal is queued before the next custom signal is handed on.
        to->settle();
    }
}

int64_t connectAll(Party& caller, const std::vector<Party*>& callees, int media) {
    std::vector<int64_t> uids;
    for (const Party* callee : callees) uids.push_back(callee->uid);
    caller.run("callMultiparty", uids, media);
    const int64_t sid = caller.await("onCallConnected")[0];
    for (Party* callee : callees) {
        callee->await("onReceiveInvite");
        callee->run("accept");
        callee->await("onCallConnected");
    }
    uids.push_back(caller.uid);
    awaitMembers(caller, uids);
    for (Party* callee : callees) awaitMembers(*callee, uids);
    return sid;
}

Json awaitMembers(Party& party, const std::vector<int64_t>& uids) {
    const std::set<int64_t> wanted(uids.begin(), uids.end());
    const auto showsThem = [&](const Json& args) {
        std::set<int64_t> joined;
        for (const auto& [key, entry] : args[0].at("states").items()) {
            if (entry.at("state") == kJoined) joined.insert(std::stoll(key));
        }
        return joined == wanted;
    };
    // Older pictures are used up too, or one of them would answer a later question.
    for (;;) {
        const Json args = party.await("onMemberStates");
        if (showsThem(args)) return args[0]["states"];
    }
}

}  // namespace e2e
