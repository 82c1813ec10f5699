/*
 * Fixes the bytes that travel between parties. A frame context is three bytes, and a whiteboard
 * command is a two-byte length, high byte first, followed by that much JSON and a binary tail. The
 * tests write and read both forms, then go through the edges: missing keys, numbers too large for
 * their fields, malformed or deeply nested JSON, truncated payloads and text that just fits.
 * Refused input gives a null pointer when reading a payload and an empty buffer when writing one.
 */
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <ravor/data/qrvdataframecontext.h>
#include <ravor/data/qrvwhiteboardcommand.h>
#include <vuder/clock.h>

#include <limits>

namespace {

using namespace std::string_literals;
using Command = QRVWhiteboardCommand;

shared_const_buffer bytes(const std::string& text) {
    return {text.data(), text.size()};
}

// Puts the correct length in front, so that a refusal is due to the JSON itself. The prefix can
// express at most 65535 bytes.
std::shared_ptr<Command> receive(const std::string& json) {
    return Command::initWithData(bytes(std::string{char(json.size() >> 8), char(json.size())} + json));
}

std::string nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(FrameContextTest, IsTheLowByteOfTheTypeAndABigEndianSeqid) {
    QRVDataFrameContext context;
    // 456 is 0x1C8; only the low byte 0xC8 is written, which reads back as 200.
    context.type = 456;
    context.seqid = 0xFE34;
    EXPECT_EQ(context.toData(), bytes("\xC8\xFE\x34"));

    const auto read = QRVDataFrameContext::initWithData(bytes("\xC9\xFF\x81"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type, 201);
    // Read as unsigned: a sign carried over from the high byte would give -127.
    EXPECT_EQ(read->seqid, 0xFF81);
}

TEST(FrameContextTest, AnyOtherLengthIsRefused) {
    support::LogCapture log;
    for (const size_t size : {0, 2, 4}) {
        EXPECT_FALSE(QRVDataFrameContext::initWithData(shared_const_buffer(size)));
        EXPECT_TRUE(log.contains("data context data size " + std::to_string(size) + " is not correct."));
    }
}

TEST(WhiteboardCommandTest, WireFormIsLengthJsonAndTail) {
    Command command;
    command.c = 3;
    command.wbid = 7;
    command.ts = 12;
    command.from = 99;
    // 0x3A is 58, the length of the JSON in bytes. The sender is set to 99 above but is not part
    // of the wire form.
    EXPECT_EQ(command.toData(), bytes("\x00\x3A"s + R"({"c":3,"eid":0,"eoe":0,"et":1,"pageid":0,"ts":12,"wbid":7})"));

    command.et = 2;
    command.pageid = 4;
    command.eid = 5;
    command.eoe = -6;
    // The extra key "c" clashes with a field of the command, and the field wins: the wire has 3,
    // not the array. The "é" counts as two bytes in the length 0x53, which is 83.
    command.extra = {{"c", {1, 2}}, {"pen", "é"}, {"unset", nullptr}};
    command.binary = {0, '\xFF', 1};
    const auto wire =
        bytes("\x00\x53"s + R"({"c":3,"eid":5,"eoe":-6,"et":2,"pageid":4,"pen":"é","ts":12,"unset":null,"wbid":7})" +
              "\x00\xFF\x01"s);
    EXPECT_EQ(command.toData(), wire);

    const auto read = Command::initWithData(wire);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toData(), wire);
    EXPECT_EQ(read->from, 0);
}

TEST(WhiteboardCommandTest, MissingKeysKeepTheirDefaults) {
    // A command without a timestamp gets the wall clock minus this difference: 1500 - 1000 = 500.
    gDeltaOfTimestampWithServer = 1000;
    QRVClock::setWallSource([] { return int64_t{1500}; });
    for (const char* json : {"{}", "[1,2]", "7"}) {
        const auto command = receive(json);
        ASSERT_TRUE(command) << json;
        // JSON that is not an object is accepted too. It is kept as it came, while all fields take
        // their defaults.
        EXPECT_EQ(command->extra.dump(), json);
        EXPECT_EQ(command->toString(), R"({"c":0,"eid":0,"eoe":0,"et":1,"pageid":0,"ts":500,"wbid":0})");
    }
    QRVClock::setWallSource(nullptr);
    gDeltaOfTimestampWithServer = 0;
}

TEST(WhiteboardCommandTest, NumbersAreCutToTheirFields) {
    // Fractions are cut toward zero. Integers keep their low bits, so 4294967298, which is 2^32 +
    // 2, becomes 2, and the largest unsigned 64-bit number becomes -1. A fraction just past the
    // limit, such as 2147483647.9, still fits once it is cut.
    const struct {
        const char* json;
        int32_t c;
        int64_t ts;
    } cases[] = {
        {R"({"c":-2.9,"ts":12.9})", -2, 12},
        {R"({"c":true,"ts":true})", 1, 1},
        {R"({"c":false,"ts":false})", 0, 0},
        {R"({"c":4294967298,"ts":18446744073709551615})", 2, -1},
        {R"({"c":2147483647.9,"ts":1e18})", 2147483647, 1'000'000'000'000'000'000},
        {R"({"c":-2147483648.9,"ts":-9223372036854775808.0})", std::numeric_limits<int32_t>::min(),
         std::numeric_limits<int64_t>::min()},
    };
    for (const auto& test : cases) {
        const auto command = receive(test.json);
        ASSERT_TRUE(command) << test.json;
        EXPECT_EQ(command->c, test.c) << test.json;
        EXPECT_EQ(command->ts, test.ts) << test.json;
    }
}

TEST(WhiteboardCommandTest, BadJsonIsRefused) {
    // Floating-point numbers outside their field are refused, whereas integers wrap. Nesting may
    // go 256 deep, and an enclosing object counts as a level, so 256 brackets inside one are too
    // many.
    const std::string cases[] = {
        "",
        "{",
        "{}x",
        "{}\0x"s,
        "\"\xFF\"",
        R"({"c":"2"})",
        R"({"ts":null})",
        R"({"wbid":[1]})",
        R"({"c":2147483648.0})",
        R"({"c":-2147483649.0})",
        R"({"ts":9223372036854775808.0})",
        R"({"own":1e999})",
        nested(257),
        R"({"own":)" + nested(256) + "}",
        nested(32'000),
        std::string(65'535, '['),
    };
    for (const std::string& json : cases) {
        SCOPED_TRACE(json.substr(0, 40));
        EXPECT_FALSE(receive(json));
        // The same text makes the string reader throw where the payload reader returns null.
        EXPECT_THROW(Command().readFromString(json), nlohmann::json::exception);
    }
    EXPECT_TRUE(receive(nested(256)));
}

TEST(WhiteboardCommandTest, TruncatedPayloadIsRefused) {
    support::LogCapture log;
    EXPECT_FALSE(Command::initWithData({}));
    EXPECT_FALSE(Command::initWithData(bytes("{")));
    EXPECT_FALSE(Command::initWithData(bytes("\x00\x03{}"s)));
    // The prefix 0x8000 must be read as 32768; taken as a signed number it would be negative and
    // could slip past a comparison with the bytes present.
    EXPECT_FALSE(Command::initWithData(bytes("\x80\x00{}"s)));
    EXPECT_TRUE(log.contains("invalid whiteboard message data, 1"));
    EXPECT_TRUE(log.contains("invalid whiteboard message data, 2 jsonLen:32768"));
}

TEST(WhiteboardCommandTest, JsonMustFitTheLengthField) {
    Command command;
    command.extra["text"] = "";
    // The length with an empty text is what keys and quotes cost. Filling up the rest with a
    // letter that needs no escape reaches the limit exactly, and one more letter goes over it.
    std::string text(Command::kMaxJsonLength - command.toString().size(), 'x');
    command.extra["text"] = text;
    const auto longest = Command::initWithData(command.toData());
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->extra["text"], text);

    command.extra["text"] = text + "x";
    EXPECT_TRUE(command.toData().empty());
}

}  // namespace
