#include <QFile>

#include <algorithm>

#include "LiveServersFixture.h"
#include "host/live/DatagramRelay.h"
#include "host/live/Loopback.h"
#include "host/live/ServerProcess.h"

namespace {

using testing::IsEmpty;
using testing::MatchesRegex;

TEST_F(LiveServersTest, RtspDeliversTheClipPictureForPicture)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    const auto server = ServerProcess::rtsp(clip(), port);
    start(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port), pictures());
    ASSERT_TRUE(takeVideo(60));
    expectTheClip(60);
    expectDecodable(videoBlocks);
    EXPECT_EQ(pictureIn(videoBlocks.front()), 0);
    EXPECT_EQ(source->streams()[0].codec, "h264");
    EXPECT_EQ(source->streams()[0].width, 640);
    EXPECT_LT(timeToStop(), milliseconds(200));
}

TEST_F(LiveServersTest, RtspGoesOverDatagramsWhereTheUrlSaysSo)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    const auto server = ServerProcess::rtsp(clip(), port, {QStringLiteral("udp")});
    start(QStringLiteral("rtsp://127.0.0.1:%1/live?udp").arg(port), pictures());
    ASSERT_TRUE(takeVideo(30));
    expectDecodable(videoBlocks);
    EXPECT_GE(pictureIn(videoBlocks[10]), 0);
    EXPECT_LT(timeToStop(), milliseconds(200));
}

TEST_F(LiveServersTest, AnRtspServerThatDiesAndComesBackIsReportedOnceAndFoundAgain)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    auto server = ServerProcess::rtsp(clip(), port);
    start(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port), pictures());
    ASSERT_TRUE(takeVideo(20));
    server->kill();
    ASSERT_TRUE(takeUntil([&] { return breaksIn(videoBlocks).size() == 1; }));
    const std::size_t atBreak = breaksIn(videoBlocks).front();
    expectTheClip(atBreak);
    ASSERT_TRUE(takeUntil([&] { return source->status().trouble == "cannot be opened: Connection refused"; }));
    server = ServerProcess::rtsp(clip(), port);
    ASSERT_TRUE(takeVideo(atBreak + 20));
    expectDecodable(videoBlocks);
    EXPECT_EQ(pictureIn(videoBlocks[atBreak + 1]), 0);
    const std::string name = "camera: ";
    // How the end shows depends on what the server was about to send.
    ASSERT_EQ(reports.size(), 3u) << testing::PrintToString(reports);
    EXPECT_THAT(reports[0], MatchesRegex(name + "(the source ended|reading it failed: .*); reconnecting"));
    EXPECT_EQ(reports[1], name + "cannot be opened: Connection refused; reconnecting");
    EXPECT_THAT(reports[2], MatchesRegex(name + "delivers again after [0-9.]+ s, [0-9]+ attempts?"));
    EXPECT_EQ(source->status().connections, 2u);
}

TEST_F(LiveServersTest, AnRtmpServerThatDiesAndComesBackIsFoundAgain)
{
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/live/key").arg(Loopback::freePort(SOCK_STREAM));
    const QStringList arguments{"-v", "error", "-re", "-i", clip(), "-c", "copy", "-f", "flv", "-listen", "1", url};
    auto server = std::make_unique<ServerProcess>(QStringLiteral("ffmpeg"), arguments);
    start(url, pictures());
    ASSERT_TRUE(takeVideo(20));
    server->kill();
    ASSERT_TRUE(takeUntil([&] { return breaksIn(videoBlocks).size() == 1; }));
    const std::size_t atBreak = breaksIn(videoBlocks).front();
    expectTheClip(atBreak);
    server = std::make_unique<ServerProcess>(QStringLiteral("ffmpeg"), arguments);
    ASSERT_TRUE(takeVideo(atBreak + 20));
    expectDecodable(videoBlocks);
    EXPECT_EQ(pictureIn(videoBlocks[atBreak + 1]), 0);
}

TEST_F(LiveServersTest, AWrongPasswordIsSentOnceAndEndsTheSource)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    const auto server = ServerProcess::rtsp(clip(), port, {QStringLiteral("password")});
    start(QStringLiteral("rtsp://keeper:wrong@127.0.0.1:%1/live").arg(port), pictures());
    ASSERT_TRUE(takeUntil([&] { return source->status().state == LiveSource::State::Ended; }));
    EXPECT_EQ(source->status().trouble, "cannot be opened: Server returned 401 Unauthorized (authorization failed)");
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_TRUE(video->isDrained());
    EXPECT_EQ(server->linesOf("client"), 1);
}

TEST_F(LiveServersTest, ARightPasswordIsTaken)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    const auto server = ServerProcess::rtsp(clip(), port, {QStringLiteral("password")});
    start(QStringLiteral("rtsp://keeper:sesame@127.0.0.1:%1/live").arg(port), pictures());
    ASSERT_TRUE(takeVideo(20));
    EXPECT_EQ(server->linesOf("client"), 1);
}

TEST_F(LiveServersTest, DatagramsDeliverTheClipPictureForPicture)
{
    const quint16 port = Loopback::freePort(SOCK_DGRAM);
    start(QStringLiteral("udp://127.0.0.1:%1").arg(port), pictures());
    const auto sender =
        ServerProcess::transportStream(clip(), QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(port));
    ASSERT_TRUE(takeVideo(60));
    expectTheClip(60);
    expectDecodable(videoBlocks);
    EXPECT_THAT(reports, IsEmpty());
    for (std::size_t position = 1; position < 60; ++position)
        EXPECT_EQ(videoBlocks[position].lost, 0u);
    EXPECT_LT(timeToStop(), milliseconds(200));
}

TEST_F(LiveServersTest, ASenderOfDatagramsThatStopsIsNoticedAndFoundAgain)
{
    const quint16 port = Loopback::freePort(SOCK_DGRAM);
    const QString target = QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(port);
    start(QStringLiteral("udp://127.0.0.1:%1").arg(port), pictures());
    auto sender = ServerProcess::transportStream(clip(), target);
    ASSERT_TRUE(takeVideo(20));
    sender->kill();
    ASSERT_TRUE(takeReports(1));
    sender = ServerProcess::transportStream(clip(), target);
    ASSERT_TRUE(takeReports(2));
    const std::string name = "camera: ";
    EXPECT_EQ(reports[0], name + "no packet for 1.5 s; reconnecting");
    EXPECT_THAT(reports[1], MatchesRegex(name + "delivers again after [0-9.]+ s, [0-9]+ attempts?"));
    EXPECT_EQ(breaksIn(videoBlocks).size(), 1u);
    ASSERT_TRUE(takeVideo(breaksIn(videoBlocks).front() + 10));
    expectDecodable(videoBlocks);
}

/// A group of receivers, by the scheme of its address and the muxer of its senders.
struct Group {
    const char *scheme;
    const char *muxer;
};

void PrintTo(const Group &group, std::ostream *stream)
{
    *stream << group.scheme;
}

class GroupSource : public LiveServersTest, public testing::WithParamInterface<Group> {
protected:
    static constexpr const char *group = "239.255.77.1";

    /// Whether this machine has joined the group on the loopback interface.
    static bool isJoined()
    {
        QFile file(QStringLiteral("/proc/net/igmp"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Each interface has a line that begins with its number, and behind it one for each of its groups.
        bool isLoopback = false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.startsWith('\t'))
                isLoopback = line.contains("\tlo ");
            else if (isLoopback && line.contains("014DFFEF"))
                return true;
        }
        return false;
    }
};

TEST_P(GroupSource, IsJoinedOnTheInterfaceThatIsAskedFor)
{
    const QString url = QStringLiteral("%1://%2:%3")
                            .arg(QLatin1String(GetParam().scheme), QLatin1String(group))
                            .arg(Loopback::freePort(SOCK_DGRAM));
    LiveSource::Options options = pictures();
    options.access.options["localaddr"] = "127.0.0.1";
    start(url, options);
    ASSERT_TRUE(eventually([] { return isJoined(); }));
    const auto sender = ServerProcess::transportStream(
        clip(), url + QStringLiteral("?localaddr=127.0.0.1&pkt_size=1316"), QLatin1String(GetParam().muxer));
    ASSERT_TRUE(takeVideo(20));
    EXPECT_GE(pictureIn(videoBlocks[10]), 0);
}

INSTANTIATE_TEST_SUITE_P(Live, GroupSource, testing::Values(Group{"udp", "mpegts"}, Group{"rtp", "rtp_mpegts"}),
                         [](const auto &test) { return std::string(test.param.scheme); });

TEST_F(LiveServersTest, AnOptionThatItDoesNotTakeEndsTheSource)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    const auto server = ServerProcess::rtsp(clip(), port);
    LiveSource::Options options = pictures();
    options.access.options["listen_timeout"] = "never";
    start(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port), options);
    ASSERT_TRUE(takeUntil([&] { return source->status().state == LiveSource::State::Ended; }));
    EXPECT_THAT(source->status().trouble, testing::StartsWith("an option is wrong: "));

    options.access.options = {{"mode", "listener"}};
    start(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port), options);
    ASSERT_TRUE(takeUntil([&] { return source->status().state == LiveSource::State::Ended; }));
    EXPECT_EQ(source->status().trouble, "libavformat takes no option \"mode\" for this input");
}

/// What a source over datagrams says of losses, with the given muxer.
class DroppedDatagrams : public LiveServersTest, public testing::WithParamInterface<const char *> {};

TEST_P(DroppedDatagrams, ShowInTheNextBlock)
{
    const bool isRtp = std::string(GetParam()) == "rtp_mpegts";
    const QString scheme = isRtp ? QStringLiteral("rtp") : QStringLiteral("udp");
    const quint16 port = Loopback::freePort(SOCK_DGRAM);
    DatagramRelay relay(port);
    start(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port), pictures());
    const auto sender = ServerProcess::transportStream(
        clip(), QStringLiteral("%1://127.0.0.1:%2?pkt_size=1316").arg(scheme).arg(relay.port()),
        QLatin1String(GetParam()));
    ASSERT_TRUE(takeVideo(20));
    const auto lost = [this] {
        return std::count_if(videoBlocks.begin() + 1, videoBlocks.end(),
                             [](const QueueReader::Block &block) { return block.lost > 0; });
    };
    EXPECT_EQ(lost(), 0);
    relay.drop(2);
    ASSERT_TRUE(takeUntil([&] { return lost() > 0; }));
    ASSERT_TRUE(relay.hasDropped());
    EXPECT_THAT(breaksIn(videoBlocks), IsEmpty());
    // Two datagrams touch two pictures at most, and libavformat may mark a whole one beside them; then all is well
    // again.
    const std::size_t count = videoBlocks.size();
    ASSERT_TRUE(takeVideo(count + 10));
    EXPECT_LE(lost(), 3);
    EXPECT_GE(pictureIn(videoBlocks.back()), 0);
    EXPECT_THAT(reports, IsEmpty());
}

// Of a transport stream, its own counters tell, too; of these samples, nothing but what libavformat logs.
TEST_F(LiveServersTest, DroppedDatagramsOfPlainRtpShowInTheNextBlock)
{
    const quint16 port = Loopback::freePort(SOCK_DGRAM);
    DatagramRelay relay(port);
    start(QStringLiteral("rtp://127.0.0.1:%1").arg(port));
    const ServerProcess sender(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:sample_rate=8000"), QStringLiteral("-c:a"),
                                QStringLiteral("pcm_mulaw"), QStringLiteral("-f"), QStringLiteral("rtp"),
                                QStringLiteral("-sdp_file"), path(QStringLiteral("tone.sdp")),
                                QStringLiteral("rtp://127.0.0.1:%1").arg(relay.port())});
    ASSERT_TRUE(takeUntil([this] { return audioBlocks.size() >= 10; }));
    const auto lost = [this] {
        return std::count_if(audioBlocks.begin() + 1, audioBlocks.end(),
                             [](const QueueReader::Block &block) { return block.lost > 0; });
    };
    EXPECT_EQ(lost(), 0);
    relay.drop(2);
    ASSERT_TRUE(takeUntil([&] { return lost() > 0; }));
    ASSERT_TRUE(relay.hasDropped());
    const std::size_t count = audioBlocks.size();
    ASSERT_TRUE(takeUntil([&] { return audioBlocks.size() >= count + 10; }));
    EXPECT_EQ(lost(), 1);
    EXPECT_THAT(breaksIn(audioBlocks), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Live, DroppedDatagrams, testing::Values("mpegts", "rtp_mpegts"));

} // namespace
