#include "media/ShownUrl.h"

#include <gmock/gmock.h>

namespace {

std::string withoutSecrets(const char *url)
{
    return ShownUrl::withoutSecrets(QLatin1String(url)).toStdString();
}

TEST(ShownUrl, HidesUserAndPassword)
{
    EXPECT_EQ(withoutSecrets("rtsp://keeper:sesame@host:554/live?udp"), "rtsp://***@host:554/live?udp");
    EXPECT_EQ(withoutSecrets("rtsp://keeper@host/live"), "rtsp://***@host/live");
    EXPECT_EQ(withoutSecrets("http://keeper:ses@me@host/clip.mp4"), "http://***@host/clip.mp4");
}

TEST(ShownUrl, HidesPasswordsThatMakeNoValidUrl)
{
    for (const char *const password : {"ses/ame", "ses?ame", "ses#ame", "1/2", "554/", "s@s/s@me"})
        EXPECT_EQ(withoutSecrets((std::string("rtsp://keeper:") + password + "@host/live").c_str()),
                  "rtsp://***@host/live");
}

TEST(ShownUrl, HidesTheValuesOfSecretParameters)
{
    EXPECT_EQ(withoutSecrets("srt://host:9000?mode=caller&passphrase=sesame&latency=20"),
              "srt://host:9000?mode=caller&passphrase=***&latency=20");
    EXPECT_EQ(withoutSecrets("http://host/a.mp4?X-Amz-Signature=sesame"), "http://host/a.mp4?X-Amz-Signature=***");
}

TEST(ShownUrl, LeavesTheRest)
{
    for (const char *const url : {"rtsp://host/live/keeper@home", "rtsp://host:554/live", "udp://@:1234",
                                  "rtsp://[::1]:554/live", "/media/a:b@c?token=d.mp4", "lavfi:testsrc=rate=25"})
        EXPECT_EQ(withoutSecrets(url), url);
}

TEST(ShownUrl, TellsThePlace)
{
    EXPECT_EQ(ShownUrl::place(QStringLiteral("rtsp://keeper:ses?ame@host:554/live?udp")),
              QStringLiteral("host:554/live"));
    EXPECT_EQ(ShownUrl::place(QStringLiteral("udp://@239.1.1.1:5000?ttl=1")), QStringLiteral("239.1.1.1:5000"));
}

} // namespace
