#include <QFile>
#include <QtEndian>

#include <algorithm>

#include "LiveFixture.h"
#include "host/live/DatagramRelay.h"
#include "host/live/Loopback.h"
#include "host/live/ServerProcess.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

/// Live sources that other programs serve: the pictures of a real clip, H.264 at 26.8 pictures a second, a key picture
/// about every second.
class LiveServersTest : public LiveFixture {
protected:
    static QString clip() { return QStringLiteral(SAMPLES_DIR "/cup.mp4"); }

    static LiveSource::Options pictures()
    {
        LiveSource::Options options = impatient();
        options.audio = false;
        return options;
    }

    /// The clip's coded pictures: the one slice that each consists of.
    static std::vector<QByteArray> picturesOfClip()
    {
        std::vector<QByteArray> pictures;
        for (const Packet &packet : packetsOf(clip(), 1)) {
            int slices = 0;
            for (int at = 0, size = 0; at + 5 <= packet.data.size(); at += 4 + size) {
                size = qFromBigEndian<qint32>(packet.data.constData() + at);
                const int type = packet.data[at + 4] & 31;
                if (type >= 1 && type <= 5) {
                    pictures.push_back(packet.data.mid(at + 4, size));
                    ++slices;
                }
            }
            EXPECT_EQ(slices, 1);
        }
        return pictures;
    }

    /// Which of the clip's pictures @p block holds, perhaps behind parameter sets and what else may stand
    /// before the slices; -1 when none.
    int pictureIn(const QueueReader::Block &block)
    {
        const std::vector<Packet> packets = packetsIn({block}, 0);
        const auto found = std::find_if(_pictures.begin(), _pictures.end(), [&](const QByteArray &picture) {
            return packets.size() == 1 && packets.front().data.endsWith(picture);
        });
        return found == _pictures.end() ? -1 : static_cast<int>(found - _pictures.begin());
    }

    /// Each block up to @p end holds the picture that follows the one before it.
    void expectTheClip(std::size_t end)
    {
        const int first = pictureIn(videoBlocks.front());
        ASSERT_GE(first, 0);
        for (std::size_t position = 0; position < end; ++position)
            ASSERT_EQ(pictureIn(videoBlocks[position]), first + static_cast<int>(position));
    }

    const std::vector<QByteArray> _pictures = picturesOfClip();
};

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

/// A source that others call, by an url with a port to be filled in, and the url that they call.
struct Called {
    const char *url;
    const char *caller;
    const char *muxer;
};

void PrintTo(const Called &called, std::ostream *stream)
{
    *stream << called.url;
}

class CalledSource : public LiveServersTest, public testing::WithParamInterface<Called> {
protected:
    CalledSource() { start(QString(GetParam().url).arg(_port), waiting()); }

    static LiveSource::Options waiting()
    {
        LiveSource::Options options = pictures();
        options.openLimit = milliseconds(4000);
        options.firstRetryDelay = milliseconds(60'000);
        options.lastRetryDelay = milliseconds(60'000);
        return options;
    }

    std::unique_ptr<ServerProcess> call() const
    {
        return ServerProcess::transportStream(clip(), QString(GetParam().caller).arg(_port),
                                              QLatin1String(GetParam().muxer));
    }

    const quint16 _port = Loopback::freePort(std::string(GetParam().url).find("srt") == 0 ? SOCK_DGRAM : SOCK_STREAM);
};

TEST_P(CalledSource, WaitsForItsFirstCallerAsLongAsThatTakes)
{
    EXPECT_FALSE(takeUntilOrFor(milliseconds(5000), [&] { return !reports.empty(); }));
    EXPECT_EQ(source->status().state, LiveSource::State::Connecting);
    const auto caller = call();
    ASSERT_TRUE(takeVideo(20));
    EXPECT_EQ(pictureIn(videoBlocks.front()), 0);
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_LT(timeToStop(), milliseconds(400));
}

TEST_P(CalledSource, TakesTheNextCallerAtOnce)
{
    for (quint64 callers = 1; callers <= 3; ++callers) {
        auto caller = call();
        const std::size_t before = videoBlocks.size();
        // One that calls in the very moment in which the port is opened again is refused, and calls once more.
        ASSERT_TRUE(takeUntil([&] {
            if (!caller->isRunning() && videoBlocks.size() == before)
                caller = call();
            return videoBlocks.size() >= before + 20;
        }));
        caller->end();
        caller = nullptr;
        ASSERT_TRUE(takeUntil([&] { return breaksIn(videoBlocks).size() == callers; }));
        EXPECT_EQ(source->status().connections, callers);
    }
    expectDecodable(videoBlocks);
}

TEST_P(CalledSource, EndsWithItsDurationThoughNobodyCalls)
{
    LiveSource::Options options = waiting();
    options.duration = milliseconds(300);
    timeToStop();
    start(QString(GetParam().url).arg(_port), options);
    EXPECT_TRUE(takeUntilOrFor(milliseconds(3000), [&] { return source->status().state == LiveSource::State::Ended; }));
}

TEST_P(CalledSource, StopsAtOnceWhileNobodyCalls)
{
    EXPECT_LT(timeToStop(), milliseconds(400));
}

INSTANTIATE_TEST_SUITE_P(
    Live, CalledSource,
    testing::Values(Called{"tcp://127.0.0.1:%1?listen", "tcp://127.0.0.1:%1", "mpegts"},
                    Called{"srt://127.0.0.1:%1?mode=listener", "srt://127.0.0.1:%1?connect_timeout=10000", "mpegts"},
                    Called{"rtmp://127.0.0.1:%1/app/key?listen", "rtmp://127.0.0.1:%1/app/key", "flv"}),
    [](const auto &test) { return std::string(test.param.url, 3); });

TEST_F(LiveServersTest, ACallerByRtmpThatSaysNothingIsGivenUpForTheNextOne)
{
    const quint16 port = Loopback::freePort(SOCK_STREAM);
    start(QStringLiteral("rtmp://127.0.0.1:%1/app/key?listen").arg(port), pictures());
    const sockaddr_in address = Loopback::at(port);
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(eventually(
        [&] { return ::connect(silent, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0; }));
    EXPECT_TRUE(takeReports(1));
    std::unique_ptr<ServerProcess> caller;
    EXPECT_TRUE(takeUntil([&] {
        if (!caller || (!caller->isRunning() && videoBlocks.empty()))
            caller = ServerProcess::transportStream(clip(), QStringLiteral("rtmp://127.0.0.1:%1/app/key").arg(port),
                                                    QStringLiteral("flv"));
        return videoBlocks.size() >= 20;
    }));
    ::close(silent);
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
