#include <chrono>
#include <ctime>

#include "LiveFixture.h"
#include "format/MediaBlock.h"
#include "host/live/ByteServer.h"
#include "host/live/Loopback.h"
#include "host/queues/Eventually.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class LiveSourceTest : public LiveFixture {
protected:
    using Clock = std::chrono::steady_clock;

    static QString graph(const QString &description) { return QStringLiteral("lavfi:") + description; }

    /// 4 seconds, whose last frames libavformat holds back until it knows that nothing follows them.
    QString broadcast() const
    {
        return make(QStringLiteral("-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -f lavfi -i sine=duration=4 "
                                   "-c:v libx264 -pix_fmt yuv420p -g 25 -c:a mp2"),
                    QStringLiteral("broadcast.ts"));
    }

    /// What all threads of this process have computed for so far.
    static std::chrono::nanoseconds processorTime()
    {
        timespec time = {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }
};

TEST_F(LiveSourceTest, AGeneratedSourceDeliversAtThePaceOfItsTimes)
{
    const auto begin = Clock::now();
    start(graph(QStringLiteral("testsrc=size=64x48:rate=25")));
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
    start(graph(QStringLiteral("sine")));
    ASSERT_TRUE(takeUntil([&] { return audioBlocks.size() >= 20; }));
    for (const QueueReader::Block &block : audioBlocks)
        EXPECT_TRUE(block.keyBlock && block.streamId == 8);
    ASSERT_EQ(source->streams().size(), 1u);
    EXPECT_EQ(source->streams()[0].origin, "camera audio");
}

TEST_F(LiveSourceTest, ASourceThatEndsIsConnectedAgainAndItsTimesGoOn)
{
    start(graph(QStringLiteral("testsrc=size=64x48:rate=25:duration=0.4")));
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

TEST_F(LiveSourceTest, AKindThatALaterConnectionBringsAppears)
{
    const QByteArray pictures =
        contents(make(QStringLiteral("-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg2video -g 10"),
                      QStringLiteral("v.ts")));
    const QByteArray both =
        contents(make(QStringLiteral("-f lavfi -i testsrc=size=96x64:rate=25:duration=1 -f lavfi -i sine=duration=1 "
                                     "-c:v mpeg2video -g 10 -c:a mp2"),
                      QStringLiteral("av.ts")));
    const ByteServer server({{pictures}, {both, true}});
    start(server.url());
    ASSERT_TRUE(takeUntil([&] { return !videoBlocks.empty(); }));
    ASSERT_EQ(source->streams().size(), 1u);
    EXPECT_EQ(source->streams()[0].origin, "camera video");
    EXPECT_EQ(source->streams()[0].width, 64);
    ASSERT_TRUE(takeUntil([&] { return !audioBlocks.empty(); }));
    const auto streams = source->streams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].width, 96);
    EXPECT_EQ(streams[1].origin, "camera audio");
    EXPECT_EQ(streams[1].streamId, 8u);
    // The key block behind the break brings the other parameters.
    timeToStop();
    takeMore();
    expectDecodable(videoBlocks);
    expectDecodable(audioBlocks);
    const std::size_t first = breaksIn(videoBlocks).front();
    AVPacket *packet = av_packet_alloc();
    QByteArray before;
    QByteArray behind;
    EXPECT_TRUE(MediaBlock::unpack(videoBlocks.front().data, true, packet, &before));
    EXPECT_TRUE(MediaBlock::unpack(videoBlocks[first + 1].data, true, packet, &behind));
    EXPECT_NE(before, behind);
    av_packet_free(&packet);
}

TEST_F(LiveSourceTest, AStreamThatComesLaterOnTheSameConnectionIsTakenIn)
{
    const QByteArray pictures =
        contents(make(QStringLiteral("-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -c:v mpeg2video -g 10"),
                      QStringLiteral("v.ts")));
    const QByteArray both =
        contents(make(QStringLiteral("-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi -i sine=duration=2 "
                                     "-c:v mpeg2video -g 10 -c:a mp2 -output_ts_offset 4"),
                      QStringLiteral("av.ts")));
    const ByteServer server({{pictures + both, true}});
    start(server.url());
    ASSERT_TRUE(takeUntil([&] { return audioBlocks.size() >= 20; }));
    const auto streams = source->streams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].kind, "video");
    EXPECT_EQ(streams[1].origin, "camera audio");
    EXPECT_EQ(streams[1].codec, "mp2");
    EXPECT_EQ(source->status().connections, 1u);
    timeToStop();
    takeMore();
    expectDecodable(audioBlocks);
}

TEST_F(LiveSourceTest, AStreamThatComesInThePlaceOfAnotherIsFollowed)
{
    const QByteArray before =
        contents(make(QStringLiteral("-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -c:v mpeg2video -g 10"),
                      QStringLiteral("before.ts")));
    const QByteArray behind =
        contents(make(QStringLiteral("-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v libx264 -g 10 -bf 0 "
                                     "-mpegts_start_pid 0x200 -output_ts_offset 6"),
                      QStringLiteral("behind.ts")));
    const ByteServer server({{before + behind, true}});
    start(server.url());
    ASSERT_TRUE(takeUntil([&] { return source->streams().size() == 1 && source->streams()[0].codec == "h264"; }));
    ASSERT_TRUE(takeUntil([&] { return breaksIn(videoBlocks).size() == 1; }));
    EXPECT_EQ(source->status().connections, 1u);
    EXPECT_TRUE(takeUntil([&] { return videoBlocks.size() >= 98u + 40u; }));
    timeToStop();
    takeMore();
    EXPECT_GE(breaksIn(videoBlocks).front(), 98u);
    expectDecodable(videoBlocks);
}

TEST_F(LiveSourceTest, StreamsThatGoOnSideBySideAreNotTakenForOneAnother)
{
    const QByteArray one =
        contents(make(QStringLiteral("-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -c:v mpeg2video -g 10"),
                      QStringLiteral("one.ts")));
    const QByteArray two = contents(
        make(QStringLiteral("-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -map 0 -map 0 -c:v mpeg2video -g 10 "
                            "-output_ts_offset 4"),
             QStringLiteral("two.ts")));
    const ByteServer server({{one + two, true}});
    start(server.url());
    ASSERT_TRUE(takeVideo(140));
    EXPECT_THAT(breaksIn(videoBlocks), IsEmpty());
}

TEST_F(LiveSourceTest, WhatIsToBeDescribedAnewIsConnectedAgainAtOnce)
{
    LiveSource::Options options = impatient();
    options.firstRetryDelay = milliseconds(60'000);
    options.lastRetryDelay = milliseconds(60'000);
    start(graph(QStringLiteral("testsrc=size=64x48:rate=25")), options);
    ASSERT_TRUE(takeVideo(5));
    source->describeAnew();
    ASSERT_TRUE(takeUntil([&] { return source->status().connections == 2; }));
    ASSERT_TRUE(takeReports(1));
    EXPECT_EQ(reports[0], "camera: it has changed, and cannot be decoded as it began; reconnecting");
}

TEST_F(LiveSourceTest, AServerThatNeverAnswersIsReportedOnceHoweverOftenItIsTried)
{
    const ByteServer server({{QByteArray(), true}});
    LiveSource::Options options = impatient();
    options.openLimit = milliseconds(300);
    start(server.url(), options);
    ASSERT_TRUE(takeUntil([&] { return server.clients() >= 4; }));
    EXPECT_THAT(reports, ElementsAre("camera: nothing came within 0.3 s; trying again"));
    EXPECT_EQ(source->status().trouble, "nothing came within 0.3 s");
    EXPECT_EQ(source->status().connections, 0u);
    EXPECT_THAT(source->streams(), IsEmpty());
}

TEST_F(LiveSourceTest, AStallIsNoticedAndMended)
{
    const QByteArray clip = contents(makeClip(QStringLiteral("clip.ts")));
    const ByteServer server({{clip, true}});
    LiveSource::Options options = impatient();
    options.stallLimit = milliseconds(400);
    start(server.url(), options);
    ASSERT_TRUE(takeReports(2));
    const std::string name = "camera";
    EXPECT_EQ(reports[0], name + ": no packet for 0.4 s; reconnecting");
    EXPECT_THAT(reports[1], testing::MatchesRegex(name + ": delivers again after [0-9.]+ s, 1 attempt"));
    EXPECT_EQ(breaksIn(videoBlocks).size(), 1u);
    EXPECT_EQ(breaksIn(audioBlocks).size(), 1u);
    expectDecodable(videoBlocks);
    expectDecodable(audioBlocks);
}

TEST_F(LiveSourceTest, AStallIsNoticedInTimeAtNoCostAndWithEveryFrameThatCame)
{
    const QString file = broadcast();
    const std::size_t pictures = packetsOf(file, 0).size();
    const std::size_t sounds = packetsOf(file, 1).size();
    const ByteServer server({{contents(file), true}, {QByteArray(), true}});
    LiveSource::Options options = impatient();
    options.stallLimit = milliseconds(3000);
    start(server.url(), options);
    ASSERT_TRUE(takeUntil([&] { return source->status().packets >= pictures; }));
    const auto begin = Clock::now();
    const std::chrono::nanoseconds computedBefore = processorTime();
    ASSERT_TRUE(takeReports(1));
    EXPECT_LT(Clock::now() - begin, options.stallLimit * 3 / 2);
    EXPECT_LT(processorTime() - computedBefore, options.stallLimit / 2);
    EXPECT_EQ(reports[0], "camera: no packet for 3 s; reconnecting");
    EXPECT_EQ(pictures, 100u);
    EXPECT_EQ(source->status().packets, pictures + sounds);
}

TEST_F(LiveSourceTest, AConnectionThatStallsBeforeItIsSteadyIsWaitedForLongerEachTime)
{
    const ByteServer server({{contents(broadcast()), true}});
    LiveSource::Options options = impatient();
    options.stallLimit = milliseconds(1000);
    options.steadyAfter = milliseconds(900);
    options.firstRetryDelay = milliseconds(100);
    options.lastRetryDelay = milliseconds(60'000);
    start(server.url(), options);
    ASSERT_TRUE(takeUntil([&] { return source->status().connections >= 5; }));
    ASSERT_TRUE(takeReports(8));
    const std::string beginning = "camera: delivers again after ";
    ASSERT_EQ(reports[7].find(beginning), 0u) << reports[7];
    // The fourth time, 0.8 s less a third, and half a tenth for the words.
    EXPECT_GT(std::stod(reports[7].substr(beginning.size())), 0.45);
}

TEST_F(LiveSourceTest, AServerThatComesLateIsFound)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    start(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    ASSERT_TRUE(takeReports(1));
    const std::string name = "camera";
    EXPECT_EQ(reports[0], name + ": cannot be opened: Connection refused; trying again");
    const ByteServer server({{contents(makeClip(QStringLiteral("clip.ts"))), true}}, port);
    ASSERT_TRUE(takeReports(2));
    EXPECT_THAT(reports[1], testing::MatchesRegex(name + ": delivers after [0-9.]+ s, [0-9]+ attempts?"));
}

TEST_F(LiveSourceTest, WhatNoFurtherAttemptWouldMendEndsIt)
{
    for (const char *const url :
         {"lavfi:testsrx", "lavfi:testsrc=size=wide", "lavfi:testsrc=nosuch=1", "tcp://127.0.0.1", "srt://127.0.0.1"}) {
        SCOPED_TRACE(url);
        start(QLatin1String(url));
        ASSERT_TRUE(takeUntil([&] { return source->status().state == LiveSource::State::Ended; }));
        EXPECT_THAT(source->status().trouble, testing::StartsWith("cannot be opened: "));
        EXPECT_THAT(reports, IsEmpty());
        EXPECT_TRUE(source->streams().empty());
    }
}

TEST_F(LiveSourceTest, APathThatIsUnknownEndsItUnlessItWasThereBefore)
{
    const QByteArray refusal = "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n";
    const ByteServer never({{refusal, true}});
    start(QString(never.url()).replace("tcp:", "rtsp:"));
    ASSERT_TRUE(takeUntil([&] { return source->status().state == LiveSource::State::Ended; }));
    EXPECT_EQ(source->status().trouble, "cannot be opened: Server returned 404 Not Found");
    EXPECT_EQ(never.clients(), 1);

    const LiveUrl url("rtsp://127.0.0.1/live");
    EXPECT_FALSE(url.isHopeless(AVERROR_HTTP_NOT_FOUND, true));
    EXPECT_TRUE(url.isHopeless(AVERROR_HTTP_UNAUTHORIZED, true));
}

TEST_F(LiveSourceTest, WhatCannotBeDecodedIsToldAsSuch)
{
    LiveSource::Options options = impatient();
    options.video = false;
    start(graph(QStringLiteral("testsrc=size=64x48")), options);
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

TEST_F(LiveSourceTest, StopsAtOnceWhileItOpens)
{
    const ByteServer server({{QByteArray(), true}});
    start(server.url());
    ASSERT_TRUE(eventually([&] { return server.clients() == 1; }));
    EXPECT_LT(timeToStop(), milliseconds(200));
    EXPECT_EQ(source->status().state, LiveSource::State::Ended);
    EXPECT_EQ(source->status().trouble, "nothing came until the end");
    takeMore();
    EXPECT_THAT(reports, IsEmpty());
}

TEST_F(LiveSourceTest, StopsAtOnceWhileItReads)
{
    const ByteServer server({{contents(makeClip(QStringLiteral("clip.ts"))), true}});
    start(server.url());
    ASSERT_TRUE(takeVideo(40));
    EXPECT_LT(timeToStop(), milliseconds(200));
}

TEST_F(LiveSourceTest, StopsAtOnceWhileItWaitsToConnectAgain)
{
    LiveSource::Options options = impatient();
    options.firstRetryDelay = milliseconds(60'000);
    options.lastRetryDelay = milliseconds(60'000);
    start(QStringLiteral("tcp://127.0.0.1:%1").arg(Loopback::freePort(SOCK_STREAM)), options);
    ASSERT_TRUE(eventually([&] { return source->status().state == LiveSource::State::Waiting; }));
    EXPECT_LT(timeToStop(), milliseconds(200));
}

TEST_F(LiveSourceTest, StopsAtOnceWhileItHoldsAGeneratedPictureBack)
{
    start(graph(QStringLiteral("testsrc=size=64x48:rate=1/60")));
    ASSERT_TRUE(takeVideo(1));
    EXPECT_LT(timeToStop(), milliseconds(200));
}

TEST_F(LiveSourceTest, ItsDestructorStopsIt)
{
    const ByteServer server({{QByteArray(), true}});
    start(server.url());
    ASSERT_TRUE(eventually([&] { return server.clients() == 1; }));
    const auto begin = Clock::now();
    source.reset();
    EXPECT_LT(Clock::now() - begin, milliseconds(200));
}

TEST_F(LiveSourceTest, EndsWhenItsDurationIsOver)
{
    LiveSource::Options options = impatient();
    options.duration = milliseconds(800);
    const auto begin = Clock::now();
    start(graph(QStringLiteral("testsrc=size=64x48:rate=25")), options);
    source->join();
    EXPECT_GE(Clock::now() - begin, milliseconds(800));
    EXPECT_LT(Clock::now() - begin, milliseconds(5000));
    takeMore();
    EXPECT_GT(videoBlocks.size(), 2u);
    EXPECT_TRUE(videoBlocks.back().data.isEmpty());
    EXPECT_TRUE(video->isDrained());
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_EQ(source->status().trouble, "");
}

TEST_F(LiveSourceTest, EndsWhenItsDurationIsOverAlsoWithoutAnAnswer)
{
    const ByteServer server({{QByteArray(), true}});
    LiveSource::Options options = impatient();
    options.duration = milliseconds(300);
    start(server.url(), options);
    source->join();
    takeMore();
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_EQ(source->status().state, LiveSource::State::Ended);
    EXPECT_THAT(source->status().trouble, testing::StartsWith("nothing came "));
}

TEST_F(LiveSourceTest, AReaderThatPausesFindsShortLatencyAndLearnsWhatItMissed)
{
    LiveSource::Options options = impatient();
    options.audio = false;
    start(graph(QStringLiteral("testsrc=size=64x48:rate=25")), options);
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
    start(graph(QStringLiteral("testsrc=size=64x48:rate=500")), options);
    ASSERT_TRUE(eventually([&] { return source->status().packets >= 1000; }));
    const LiveQueue::Figures figures = video->figures();
    EXPECT_LE(figures.heldBlocks, LiveQueue::Limits().blocks);
    EXPECT_GE(figures.lost, 700u);
    EXPECT_THAT(source->takeReports(), IsEmpty());
}

} // namespace
