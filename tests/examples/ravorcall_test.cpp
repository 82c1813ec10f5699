#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "support/audioserver.h"
#include "support/testserver.h"

using support::Process;
using testing::HasSubstr;
using Arguments = std::vector<std::string>;

namespace {

class RavorCallTest : public testing::Test {
protected:
    /// The command line for that user, with standard error joined to the output and without a display.
    Arguments command(int64_t uid, const Arguments& arguments, const nlohmann::json& profileChange = nullptr) {
        auto profile = nlohmann::json::parse(server.issue(uid).text);
        if (!profileChange.is_null()) profile.update(profileChange);
        const auto directory = work / std::to_string(uid);
        support::writeFile(directory.string() + ".json", profile.dump());

        Arguments line{"sh", "-c", R"(unset DISPLAY WAYLAND_DISPLAY; exec "$@" 2>&1)", "sh"};
        line.insert(line.end(), {support::builtProgram("ravor-call"), "--profile", directory.string() + ".json"});
        line.insert(line.end(), {"--dir", directory});
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }

    /// The next line that has `text` in it; empty when none comes.
    static std::string await(Process& process, std::string_view text) {
        while (const auto line = process.readLine()) {
            if (line->find(text) != std::string::npos) return *line;
        }
        ADD_FAILURE() << "no line with: " << text;
        return {};
    }

    support::TempDir work;
    support::TestServer server;
};

TEST_F(RavorCallTest, EachMistakeGivesOneClearLineAndFails) {
    const std::tuple<Arguments, nlohmann::json, const char*> cases[] = {
        {{"--call", "2"}, {{"uid", "one"}}, "is not a profile"},
        {{"--call", "2"}, {{"token", "guess"}}, "login failed: wrong token"},
        {{"--call", "2"}, {{"server", "127.0.0.1:1"}}, "login failed: the server cannot be reached"},
        {{"--call", "2", "--camera", "nothing"}, nullptr, "no camera 'nothing'"},
        {{"--call", "2", "--mic", "nothing"}, nullptr, "no microphone 'nothing'"},
        {{"--call", "2", "--speaker", "nothing"}, nullptr, "no speaker 'nothing'"},
        {{"--call", "2,1"}, nullptr, "own user 1"},
        {{"--join", "12345"}, nullptr, "cannot join session 12345"},
        {{"--call", "2", "--answer"}, nullptr, "--help"},
    };
    for (const auto& [arguments, change, expected] : cases) {
        const auto [exitCode, output] = support::run(command(1, arguments, change));
        EXPECT_NE(exitCode, 0) << output;
        EXPECT_THAT(output, testing::ContainsRegex(std::string("ravor-call: [^\n]*") + expected + "[^\n]*\n$"));
    }
}

TEST_F(RavorCallTest, ListsTheDevicesThatItsOptionsTake) {
    support::AudioServer sound;
    sound.addSpeaker({.id = "desk_speaker", .name = "Desk speaker"});
    sound.addMicrophone({.id = "desk_mic", .name = "Desk microphone"});

    const auto listing = support::run({"sh", "-c", R"(exec "$0" --list-devices --dir "$1" 2>&1)",
                                       support::builtProgram("ravor-call"), work / "lister"});
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_THAT(listing.output, testing::ContainsRegex("Microphones:\n(  .*\n)*  desk_mic\tDesk microphone"));
    EXPECT_THAT(listing.output, testing::ContainsRegex("Speakers:\n(  .*\n)*  desk_speaker\tDesk speaker"));

    // With the devices taken, it goes on as far as the login.
    const auto chosen = support::run(
        command(1, {"--call", "2", "--mic", "desk_mic", "--speaker", "desk_speaker"}, {{"server", "127.0.0.1:1"}}));
    EXPECT_THAT(chosen.output, HasSubstr("ravor-call: login failed"));
}

TEST_F(RavorCallTest, AGroupOfBusyPeersOrAPeerWhoFallsSilentEndsItWithAFailure) {
    Process callee(command(2, {"--answer"}));
    await(callee, "waiting for a call");
    Process caller(command(3, {"--call", "2"}));
    await(caller, "connected");
    await(callee, "connected");

    const auto group = support::run(command(1, {"--call", "2,3"}));
    EXPECT_NE(group.exitCode, 0);
    EXPECT_THAT(group.output, HasSubstr("ravor-call: everybody is busy or did not answer"));

    callee.signal(SIGKILL);
    await(caller, "ravor-call: the other side lost its connection");
    EXPECT_THAT(caller.wait(), testing::Optional(testing::Ne(0)));
}

TEST_F(RavorCallTest, GroupCallShowsPicturesTurnsAwayACallerAndEndsWithItsLastPartner) {
    Process second(command(2, {"--answer", "--camera", "pattern", "--save", work / "seen"}));
    await(second, "waiting for a call");
    Process first(command(1, {"--call", "2,9", "--video", "--camera", "pattern"}));
    const std::string calling = await(first, "calling, session ");
    await(second, "user 1 ");
    ASSERT_TRUE(support::waitUntil([&] { return !std::filesystem::is_empty(work / "seen"); }));

    const auto busy = support::run(command(4, {"--call", "2"}));
    EXPECT_NE(busy.exitCode, 0);
    EXPECT_THAT(busy.output, HasSubstr("ravor-call: user 2 is busy"));

    const auto joiner = support::run(command(9, {"--join", calling.substr(calling.rfind(' ') + 1), "--seconds", "1"}));
    EXPECT_EQ(joiner.exitCode, 0) << joiner.output;

    first.signal(SIGINT);
    EXPECT_EQ(first.wait(), 0);
    await(second, "everybody else has left");
    EXPECT_EQ(second.wait(), 0);
    EXPECT_THAT(support::readFile(*std::filesystem::directory_iterator(work / "seen")), testing::StartsWith("\x89PNG"));
    EXPECT_EQ(server.stored("reports").size(), 4U) << "a host that exits at once must not lose its report";
}

}  // namespace
