#include "sources/LiveUrl.h"

#include <string>

#include <gmock/gmock.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

std::string shown(const char *url)
{
    return LiveUrl(url).shown();
}

std::string optionOf(const char *url, const std::string &name)
{
    for (const LiveUrl::Option &option : LiveUrl(url).options()) {
        if (option.name == name)
            return option.value;
    }
    return std::string();
}

TEST(LiveUrl, KnowsWhatNeverEnds)
{
    for (const char *const url :
         {"rtsp://host/live", "RTSP://host/live", "rtsps://host/live", "rtp://@:5004", "udp://239.0.0.1:1234",
          "srt://host:9000", "rtmp://host/app", "tcp://host:1", "lavfi:testsrc", "v4l2:/dev/video0", "sdp:door.sdp",
          "HLS:/srv/door.m3u8", "hls:https://host/door.m3u8", "live:http://host/door.ts"})
        EXPECT_TRUE(LiveUrl::isLive(url)) << url;
    for (const char *const url :
         {"clip.mp4", "/tmp/rtsp.mp4", "rtsp.mp4", "http://host/a.mp4", "https://host/a.m3u8", "./lavfi:testsrc",
          "live:door.ts", "live:ftp://host/door.ts", "./sdp:door.sdp", "pipe:0", "-", "", "rtsp:", "xrtsp://host/"})
        EXPECT_FALSE(LiveUrl::isLive(url)) << url;
}

TEST(LiveUrl, ShowsNoSecrets)
{
    EXPECT_EQ(shown("rtsp://keeper:sesame@host:554/live?udp"), "rtsp://***@host:554/live?***");
    EXPECT_EQ(shown("rtsp://keeper:ses@me@host/live"), "rtsp://***@host/live");
    EXPECT_EQ(shown("rtsp://host/live/keeper@home"), "rtsp://host/live/keeper@home");
    EXPECT_EQ(shown("srt://host:9000?mode=caller&passphrase=sesame&latency=20"), "srt://host:9000?***");
    EXPECT_EQ(shown("udp://@:1234"), "udp://@:1234");
}

TEST(LiveUrl, NamesDevicesAndGraphsAsLibavdeviceKnowsThem)
{
    const LiveUrl camera("v4l2:/dev/video0");
    EXPECT_EQ(camera.name(), "/dev/video0");
    ASSERT_TRUE(camera.format());
    EXPECT_STREQ(camera.format()->name, "video4linux2,v4l2");
    EXPECT_EQ(camera.shown(), "v4l2:/dev/video0");
    EXPECT_TRUE(camera.isDevice());
    EXPECT_FALSE(camera.isGenerated());

    const LiveUrl graph("lavfi:testsrc=rate=25");
    EXPECT_EQ(graph.name(), "testsrc=rate=25");
    ASSERT_TRUE(graph.format());
    EXPECT_STREQ(graph.format()->name, "lavfi");
    EXPECT_TRUE(graph.isGenerated());

    const LiveUrl other("rtsp://keeper:sesame@host/live");
    EXPECT_EQ(other.name(), "rtsp://keeper:sesame@host/live");
    EXPECT_EQ(other.format(), nullptr);
}

TEST(LiveUrl, NamesDescriptionsPlaylistsAndStreamsByHttpAsLibavformatKnowsThem)
{
    const LiveUrl description("sdp:/srv/door:1.sdp");
    EXPECT_EQ(description.name(), "file:/srv/door:1.sdp");
    EXPECT_STREQ(description.format()->name, "sdp");
    EXPECT_TRUE(description.isListening());
    EXPECT_EQ(LiveUrl::pathOf("sdp:/srv/door:1.sdp"), "/srv/door:1.sdp");
    const LiveUrl playlist("hls:HTTPS://keeper:sesame@host/Door.m3u8");
    EXPECT_EQ(playlist.name(), "https://keeper:sesame@host/Door.m3u8");
    EXPECT_STREQ(playlist.format()->name, "hls");
    EXPECT_EQ(playlist.shown(), "hls:HTTPS://***@host/Door.m3u8");
    const LiveUrl stream("live:http://host/door.ts");
    EXPECT_EQ(stream.name(), "http://host/door.ts");
    EXPECT_EQ(stream.format(), nullptr);
    EXPECT_EQ(LiveUrl::pathOf("live:http://host/door.ts"), "live:http://host/door.ts");
    EXPECT_EQ(LiveUrl::pathOf("a/sdp:b"), "a/sdp:b");
}

TEST(LiveUrl, KnowsSchemesInLargeLettersAndHandsOnAllOtherBytesAsTheyAre)
{
    const LiveUrl camera("RTSP://Keeper:Sesame@Host/Live\xff?UDP");
    EXPECT_EQ(camera.name(), "rtsp://Keeper:Sesame@Host/Live\xff?UDP");
    EXPECT_EQ(optionOf("RTSP://host/live", "rtsp_transport"), "tcp");
    EXPECT_TRUE(LiveUrl("UDP://@:1234").isListening());
    EXPECT_TRUE(LiveUrl("LAVFI:testsrc").isGenerated());
    EXPECT_EQ(LiveUrl("V4L2:/dev/Video\xff").name(), "/dev/Video\xff");
}

TEST(LiveUrl, PrefersTheConnectionForRtspUnlessTheUrlSaysOtherwise)
{
    EXPECT_EQ(optionOf("rtsp://host/live", "rtsp_transport"), "tcp");
    EXPECT_EQ(optionOf("rtsp://host/live?channel=1", "rtsp_transport"), "tcp");
    for (const char *const url : {"rtsp://host/live?udp", "rtsp://host/live?channel=1&multicast",
                                  "rtsp://host/live?tcp", "udp://host:1", "rtsps://host/live"})
        EXPECT_EQ(optionOf(url, "rtsp_transport"), "") << url;
}

TEST(LiveUrl, OnlyThoseThatWaitForDatagramsAreListening)
{
    EXPECT_TRUE(LiveUrl("udp://@:1234").isListening());
    EXPECT_TRUE(LiveUrl("rtp://@:1234").isListening());
    EXPECT_FALSE(LiveUrl("rtsp://host/live").isListening());
}

TEST(LiveUrl, KnowsWhoWaitsForCallers)
{
    for (const char *const url : {"tcp://0.0.0.0:5000?listen", "tcp://0.0.0.0:5000?a=b&listen=1",
                                  "srt://0.0.0.0:5000?mode=listener&latency=20", "rtmp://0.0.0.0:1935/app/key?listen"})
        EXPECT_TRUE(LiveUrl(url).isServer()) << url;
    for (const char *const url : {"tcp://host:5000", "tcp://host:5000?listen=0", "srt://host:5000?mode=caller",
                                  "srt://host:5000", "udp://host:5000?listen", "lavfi:testsrc"})
        EXPECT_FALSE(LiveUrl(url).isServer()) << url;
    EXPECT_EQ(LiveUrl("rtmp://0.0.0.0:1935/app/key?listen").name(), "rtmp://0.0.0.0:1935/app/key");
    EXPECT_EQ(optionOf("rtmp://0.0.0.0:1935/app/key?listen", "listen"), "1");
    EXPECT_EQ(LiveUrl("rtmp://host/app/key?token=x").name(), "rtmp://host/app/key?token=x");
    EXPECT_FALSE(LiveUrl("rtmp://host/app/key").isServer());
    EXPECT_TRUE(LiveUrl("rtmp://0.0.0.0:1935/app", {{{"listen", "1"}}}).isServer());
    EXPECT_TRUE(LiveUrl("tcp://0.0.0.0:5000", {{{"listen", "1"}}}).isServer());
    EXPECT_TRUE(LiveUrl("srt://0.0.0.0:5000", {{{"mode", "listener"}}}).isServer());
    EXPECT_FALSE(LiveUrl("tcp://0.0.0.0:5000?listen", {{{"listen", "0"}}}).isServer());
}

TEST(LiveUrl, NeedsAPortWhereNoneIsUsual)
{
    for (const char *const url :
         {"udp://127.0.0.1", "udp://@239.0.0.1", "rtp://[::1]", "SRTP://host/5004", "tcp://host?listen",
          "srt://keeper:1234@host", "srt://host?latency=20", "udp://host?a=localport=x"}) {
        EXPECT_EQ(LiveUrl(url).obstacle(), "the address has no port") << url;
        EXPECT_TRUE(LiveUrl(url).isHopeless(AVERROR(EINVAL), false)) << url;
    }
    for (const char *const url :
         {"udp://127.0.0.1:1234", "udp://@:1234", "udp://:1234", "rtp://[::1]:5004", "rtp://host?localrtpport=5004",
          "udp://host?ttl=1&localport=5004", "srt://keeper:word@host:9000?latency=20", "rtsp://host/live",
          "rtmp://host/app", "live:http://host/door.ts", "lavfi:testsrc"})
        EXPECT_EQ(LiveUrl(url).obstacle(), std::nullopt) << url;
}

TEST(LiveUrl, TellsTheInterfaceOfRtpInTheAddress)
{
    const InputAccess access = {{{"localaddr", "10.0.0.1"}}};
    EXPECT_EQ(LiveUrl("rtp://239.0.0.1:5004", access).name(), "rtp://239.0.0.1:5004?localaddr=10.0.0.1");
    EXPECT_EQ(LiveUrl("rtp://239.0.0.1:5004?ttl=2", access).name(), "rtp://239.0.0.1:5004?ttl=2&localaddr=10.0.0.1");
    EXPECT_EQ(LiveUrl("udp://239.0.0.1:5004", access).name(), "udp://239.0.0.1:5004");
}

} // namespace
