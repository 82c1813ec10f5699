/*
 * Follows one call's figures from the frames to the JSON report: the quality object is attached
 * before the call starts, one second of traffic is measured on a frozen clock, and the report is
 * built after the call has ended.
 */
#include "callquality/callqualityfixture.h"
#include "video/engine/enginefixture.h"

namespace {

TEST_F(VideoEngineTest, WhatWasSentAndShownIsInTheCallsReport) {
    freezeWallClock();
    const auto quality = std::make_shared<QRVCallQuality>();
    quality->setJoinStartTime();
    quality->setCallCondition("app", "GB", 7, kMe, QRVReachableViaWiFi);
    quality->updateParticipants({kPeer}, {});
    engine->setNetQuality(quality);
    ASSERT_TRUE(startCall());

    // One measured second.
    capture(16);
    receive(kPeer, 4, shared_const_buffer(1024));
    // The frames must be decoded before the clock moves, or they would miss the measured second.
    ASSERT_TRUE(support::waitUntil([] { return ScriptedDecoder::decoded == 4; }));
    wallClock += 1000;
    ASSERT_TRUE(support::waitUntil([&] { return log.contains("out: 16,") && log.contains("out: 4,"); }));

    engine->Stop();
    // Sessions end partly through the main queue, so it is pumped until no codec is left before
    // the report is made.
    ASSERT_TRUE(support::pumpUntil([] { return ScriptedEncoder::objects + ScriptedDecoder::objects == 0; }));
    const auto api = std::make_shared<RecordingHttpApi>();
    quality->setSessionEndTime();
    quality->reportCallDataToServer(api, {kMe, "token", "GB"});

    const Json report = api->reports.take().json().back();
    const Json& out = report.at("important").at("video_output").at("main");
    EXPECT_EQ(out.at("frame_rate").at("max"), 16);
    // The scripted encoder makes 720-byte frames at this height, so 16 * 720 * 8 / 1024 = 90; the
    // four received frames of 1024 bytes give 32.
    EXPECT_EQ(out.at("bit_rate").at("max"), 16 * 720 * 8 / 1024);
    const Json& in = report.at("detail").at(0).at("video_in").at("main");
    EXPECT_EQ(in.at("frame_rate").at("max"), 4);
    EXPECT_EQ(in.at("bit_rate").at("max"), 32);
}

}  // namespace
