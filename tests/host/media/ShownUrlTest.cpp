#include "media/ShownUrl.h"

#include <gmock/gmock.h>

namespace {

using ShownUrl::withoutSecrets;

TEST(ShownUrl, HidesUserAndPassword)
{
    EXPECT_EQ(withoutSecrets("rtsp://keeper:sesame@host:554/live"), "rtsp://***@host:554/live");
    EXPECT_EQ(withoutSecrets("rtsp://keeper@host/live"), "rtsp://***@host/live");
    EXPECT_EQ(withoutSecrets("http://keeper:ses@me@host/clip.mp4"), "http://***@host/clip.mp4");
    EXPECT_EQ(withoutSecrets("RTSP://keeper:sesame@host/live"), "RTSP://***@host/live");
}

TEST(ShownUrl, HidesPasswordsThatMakeNoValidUrl)
{
    for (const char *const password : {"ses/ame", "ses?ame", "ses#ame", "1/2", "554/", "s@s/s@me", "ses ame", "s\name"})
        EXPECT_EQ(withoutSecrets(std::string("rtsp://keeper:") + password + "@host/live"), "rtsp://***@host/live");
}

TEST(ShownUrl, HidesThemInWhatOnlyLooksLikeAnAddress)
{
    EXPECT_EQ(withoutSecrets("a b=rtsp://keeper:sesame@host/live"), "a b=rtsp://***@host/live");
    EXPECT_EQ(withoutSecrets(" rtsp://keeper:sesame@host/live"), " rtsp://***@host/live");
    EXPECT_EQ(withoutSecrets("1rtsp://keeper:sesame@host/live"), "1rtsp://***@host/live");
    EXPECT_EQ(withoutSecrets("./rtsp://keeper:sesame@host/live"), "./rtsp://***@host/live");
    EXPECT_EQ(withoutSecrets("rtsp:/keeper:sesame@host/live"), "rtsp:/***@host/live");
    EXPECT_EQ(withoutSecrets("rtsp:keeper:sesame@host/live"), "rtsp:***@host/live");
    EXPECT_EQ(withoutSecrets("rtsp:\\\\keeper:sesame@host/live"), "rtsp:\\\\***@host/live");
    EXPECT_EQ(withoutSecrets("door=HTTP:/keeper:sesame@host/live"), "door=HTTP:/***@host/live");
    EXPECT_EQ(withoutSecrets("lavfi:movie=rtsp\\://keeper\\:sesame@host/live"), "lavfi:movie=rtsp\\://***@host/live");
    EXPECT_EQ(withoutSecrets("concat:http://host/1|http://keeper:sesame@host/2"),
              "concat:http://host/1|http://***@host/2");
}

TEST(ShownUrl, HidesAllParameters)
{
    EXPECT_EQ(withoutSecrets("srt://host:9000?mode=caller&passphrase=sesame"), "srt://host:9000?***");
    EXPECT_EQ(withoutSecrets("http://host/a.mp4?sesame"), "http://host/a.mp4?***");
    EXPECT_EQ(withoutSecrets("http://host/a.mp4#sesame"), "http://host/a.mp4#***");
}

TEST(ShownUrl, HidesSecretValuesInPaths)
{
    EXPECT_EQ(withoutSecrets("rtsp://host:1/user=admin&password=sesame&channel=1&stream=0.sdp"),
              "rtsp://host:1/user=admin&password=***&channel=1&stream=0.sdp");
    EXPECT_EQ(withoutSecrets("rtsp://host/user=admin_password=sesame_channel=1_stream=0.sdp"),
              "rtsp://host/user=admin_password=***_channel=1_stream=0.sdp");
    EXPECT_EQ(withoutSecrets("rtsp://host/Pass=ses_ame/s&me.sdp"), "rtsp://host/Pass=***");
    EXPECT_EQ(withoutSecrets("http://host/pwd=sesame;apikey=sesame,auth=sesame/token=sesame?a"),
              "http://host/pwd=***;apikey=***,auth=***/token=***?***");
    EXPECT_EQ(withoutSecrets("rtsp://host/channel=1/author=me"), "rtsp://host/channel=1/author=me");
    EXPECT_EQ(ShownUrl::place("rtsp://host/user=admin&password=sesame&channel=1"),
              "host/user=admin&password=***&channel=1");
}

TEST(ShownUrl, HidesThemWhereTheColonOrTheSchemeIsMissing)
{
    EXPECT_EQ(withoutSecrets("rtsp//admin:sesame@host/x"), "rtsp//***@host/x");
    EXPECT_EQ(withoutSecrets("door=rtsp//sesame@host/x"), "door=rtsp//***@host/x");
    EXPECT_EQ(withoutSecrets("admin:sesame@host/x"), "***@host/x");
    EXPECT_EQ(withoutSecrets("door=admin:ses@m/e@10.0.0.5:554/x"), "door=***@10.0.0.5:554/x");
    EXPECT_EQ(withoutSecrets("admin:sesame@10.0.0.5"), "***@10.0.0.5");
    EXPECT_EQ(ShownUrl::inSentence("there is no 'admin:sesame@[::1]:554/x'"), "there is no '***@[::1]:554/x'");
    EXPECT_EQ(ShownUrl::place("rtsp//admin:sesame@host/x"), "host/x");
    EXPECT_EQ(ShownUrl::place("admin:sesame@host/x"), "host/x");
}

TEST(ShownUrl, HidesStreamKeys)
{
    EXPECT_EQ(withoutSecrets("rtmp://host/live/sesame"), "rtmp://host/live/***");
    EXPECT_EQ(withoutSecrets("rtmps://keeper:sesame@host:443/live/instance/sesame?a=b"),
              "rtmps://***@host:443/live/***");
    EXPECT_EQ(withoutSecrets("RTMP://host//sesame"), "RTMP://host//***");
    EXPECT_EQ(withoutSecrets("rtmp://host/live playpath=sesame token=sesame"), "rtmp://host/live ***");
    EXPECT_EQ(withoutSecrets("rtmp://host/live"), "rtmp://host/live");
}

TEST(ShownUrl, LeavesTheRest)
{
    for (const char *const url :
         {"rtsp://host/live/keeper@home", "rtsp://host:554/live", "udp://@:1234", "rtsp://[::1]:554/live",
          "/media/a:b@c?token=d.mp4", "media//clip.mp4", "/media//a@b.mp4", "lavfi:color@id=c=red:s=4x4",
          "/media/password=d.mp4", "lavfi:testsrc=rate=25", "12:30 at home@night?.mp4", "v4l2:/dev/video0", ""})
        EXPECT_EQ(withoutSecrets(url), url);
}

TEST(ShownUrl, HidesNoMoreTheSecondTime)
{
    for (const char *const url : {"rtsp://keeper:sesame@host:554/live?udp", "rtmp://host/live/sesame", "a:b@host/x",
                                  "rtsp//a@host/x", "rtsp://host/pwd=sesame&a=b", "rtsp://host/pwd=sesame/a"})
        EXPECT_EQ(withoutSecrets(withoutSecrets(url)), withoutSecrets(url));
}

TEST(ShownUrl, HidesSecretsWithinASentence)
{
    EXPECT_EQ(ShownUrl::inSentence("Error when loading 'http://keeper:sesame@host/1.ts?sesame', from udp://@:1"),
              "Error when loading 'http://***@host/1.ts?***', from udp://@:1");
    EXPECT_EQ(ShownUrl::inSentence("Failed to open segment 3: why?"), "Failed to open segment 3: why?");
}

TEST(ShownUrl, TellsThePlace)
{
    EXPECT_EQ(ShownUrl::place("rtsp://keeper:ses?ame@host:554/live?udp"), "host:554/live");
    EXPECT_EQ(ShownUrl::place("udp://@239.1.1.1:5000?ttl=1"), "239.1.1.1:5000");
    EXPECT_EQ(ShownUrl::place("rtmp://host/live/sesame"), "host/live");
    EXPECT_EQ(ShownUrl::place("a b=rtsp://keeper:sesame@host"), "host");
    EXPECT_EQ(ShownUrl::place("rtsp:/keeper:sesame@host"), "host");
    EXPECT_EQ(ShownUrl::place("/media/a@b.mp4"), "/media/a@b.mp4");
}

} // namespace
