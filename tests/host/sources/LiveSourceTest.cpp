#include <chrono>

#include "LiveFixture.h"
#include "host/live/Loopback.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class LiveSourceTest : public LiveFixture {};

TEST_F(LiveSourceTest, AGeneratedSourceDeliversAtThePaceOfItsTimes)
{
    const auto begin = Clock::now();
    start(generated(QStringLiteral("testsrc=size=64x48:rate=25")));
    ASSERT_TRUE(takeVideo(26));
    EXPECT_GE(Clock::now() - begin, milliseconds(1000));
    EXPECT_EQ(source->status().state, LiveSource::State::Delivering);
    EXPECT_EQ(source->status().connections, 1u);
    EXPECT_EQ(source->status().trouble, "");
    source->requestStop();
    source->join();
    takeMore();
    EXPECT_THAT(reports, IsEmpty());
    expectDecodable(videoBlocks);
    EXPECT_THAT(breaksIn(videoBlocks), ElementsAre(videoBlocks.size() - 1));
    EXPECT_THAT(audioBlocks, IsEmpty());
    EXPECT_TRUE(audio->isDrained());
    EXPECT_TRUE(video->isDrained());
    EXPECT_EQ(source->status().state, LiveSource::State::Ended);
    EXPECT_EQ(source->status().packets + 1, video->figures().blocks);
}

TEST_F(LiveSourceTest, SoundComesAsKeyBlocksOfItsOwnStream)
{
    start(generated(QStringLiteral("sine")));
    ASSERT_TRUE(takeUntil([&] { return audioBlocks.size() >= 20; }));
    for (const QueueReader::Block &block : audioBlocks)
        EXPECT_TRUE(block.keyBlock && block.streamId == 8);
    ASSERT_EQ(source->streams().size(), 1u);
    EXPECT_EQ(source->streams()[0].origin, "camera audio");
}

TEST_F(LiveSourceTest, ASourceThatEndsIsConnectedAgainAndItsTimesGoOn)
{
    start(generated(QStringLiteral("testsrc=size=64x48:rate=25:duration=0.4")));
    ASSERT_TRUE(takeVideo(33));
    EXPECT_GE(source->status().connections, 3u);
    expectDecodable(videoBlocks);
    EXPECT_THAT(breaksIn(videoBlocks), ElementsAre(10, 21, 32));
    EXPECT_EQ(videoBlocks[11].blockTimeMs - videoBlocks[0].blockTimeMs, 400);
    EXPECT_EQ(videoBlocks[11].lost, 0u);
    ASSERT_GE(reports.size(), 2u);
    const std::string name = "camera: ";
    EXPECT_EQ(reports[0], name + "the source ended; reconnecting");
    EXPECT_THAT(reports[1], testing::MatchesRegex(name + "delivers again after 0[.0-9]* s, 1 attempt"));
    timeToStop();
    takeMore();
    expectAccounted(*video, videoBlocks);
}

TEST_F(LiveSourceTest, WhatCannotBeDecodedIsReportedAsSuch)
{
    LiveSource::Options options = impatient();
    options.video = false;
    start(generated(QStringLiteral("testsrc=size=64x48")), options);
    ASSERT_TRUE(takeReports(1));
    EXPECT_EQ(reports[0], "camera: no audio stream in it can be decoded; trying again");
}

TEST_F(LiveSourceTest, SecretsAreShownNowhere)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    start(QStringLiteral("rtsp://keeper:sesame@127.0.0.1:%1/live").arg(port), {});
    ASSERT_TRUE(takeReports(1));
    EXPECT_EQ(reports[0].find("rtsp://***@127.0.0.1:" + std::to_string(port) + "/live: "), 0u) << reports[0];
    EXPECT_EQ((reports[0] + source->status().trouble).find("sesame"), std::string::npos);
}

TEST_F(LiveSourceTest, AReaderThatPausesFindsShortLatencyAndLearnsWhatItMissed)
{
    LiveSource::Options options = impatient();
    options.audio = false;
    start(generated(QStringLiteral("testsrc=size=64x48:rate=25")), options);
    ASSERT_TRUE(takeVideo(10));
    // The reader is too slow for 2 seconds, by the source's own measure.
    const quint64 packets = source->status().packets;
    ASSERT_TRUE(eventually([&] { return source->status().packets >= packets + 50; }));
    const quint64 before = videoBlocks.size();
    ASSERT_TRUE(takeUntil([&] { return videoBlocks.size() > before; }));
    const QueueReader::Block &first = videoBlocks[before];
    EXPECT_TRUE(first.keyBlock);
    EXPECT_LE(first.latencyMs, 500);
    EXPECT_GE(first.lost, 30u);
    EXPECT_EQ(first.timestamp, static_cast<qint64>(before + first.lost));
    timeToStop();
    takeMore();
    expectAccounted(*video, videoBlocks);
}

TEST_F(LiveSourceTest, WithoutAReaderItGoesOnUndisturbed)
{
    LiveSource::Options options = impatient();
    options.audio = false;
    start(generated(QStringLiteral("testsrc=size=64x48:rate=500")), options);
    ASSERT_TRUE(eventually([&] { return source->status().packets >= 1000; }));
    const LiveQueue::Figures figures = video->figures();
    EXPECT_LE(figures.heldBlocks, LiveQueue::Limits().blocks);
    EXPECT_GE(figures.lost, 700u);
    EXPECT_THAT(source->takeReports(), IsEmpty());
}

} // namespace
