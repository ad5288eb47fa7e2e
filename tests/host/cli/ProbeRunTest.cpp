#include "cli/ProbeRun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const char *const cup = SAMPLES_DIR "/cup.mp4";

QJsonArray json(const ProbeRun::Result &result)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(result.text)).array();
}

} // namespace

TEST(ProbeRun, TellsEveryStreamAndMarksThoseThatWouldBeDecoded)
{
    const ProbeRun::Result result = ProbeRun::run({{cup}, false});
    EXPECT_THAT(result.errors, IsEmpty());
    EXPECT_THAT(result.text, AllOf(HasSubstr("cup.mp4: mov,mp4,m4a,3gp,3g2,mj2, 8.10 s\n"), HasSubstr("* "),
                                   HasSubstr("video  h264 (avc1), 640x480, 26.777 fps\n"),
                                   HasSubstr("audio  aac (mp4a), 48000 Hz, 2 channels\n")));
}

TEST(ProbeRun, ShowsAFourccThatIsNoTextAsANumber)
{
    EXPECT_THAT(ProbeRun::run({{SAMPLES_DIR "/box.mp4"}, false}).text,
                HasSubstr("mp3 (0x00000055), 44100 Hz, 1 channel\n"));
}

TEST(ProbeRun, WritesTheSameAsJson)
{
    const QJsonObject input = json(ProbeRun::run({{cup}, true})).at(0).toObject();
    EXPECT_EQ(input[QStringLiteral("input")].toString().toStdString(), cup);
    EXPECT_EQ(input[QStringLiteral("durationMs")].toInt(), 8103);
    const QJsonArray streams = input[QStringLiteral("streams")].toArray();
    ASSERT_EQ(streams.size(), 2);
    for (const QJsonValue &stream : streams) {
        const bool isVideo = stream[QStringLiteral("kind")].toString() == QStringLiteral("video");
        EXPECT_TRUE(stream[QStringLiteral("decoded")].toBool());
        EXPECT_EQ(stream[QStringLiteral("fourcc")].toString().toStdString(), isVideo ? "avc1" : "mp4a");
        EXPECT_EQ(stream[QStringLiteral("width")].toInt(), isVideo ? 640 : 0);
        EXPECT_EQ(stream[QStringLiteral("sampleRate")].toInt(), isVideo ? 0 : 48000);
    }
}

TEST(ProbeRun, ShowsNoSecretOfAnAddress)
{
    const QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("cup.mp4?token=hidden"));
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(cup), file));
    const std::string good = "file://" + file.toStdString();
    const std::string bad = "rtsp://user:hidden@127.0.0.1:1/live";
    EXPECT_THAT(ProbeRun::run({{good}, false}).text, AllOf(HasSubstr("/cup.mp4?***: mov"), Not(HasSubstr("hidden"))));
    const ProbeRun::Result both = ProbeRun::run({{good, bad}, true});
    EXPECT_THAT(both.text, Not(HasSubstr("hidden")));
    const QJsonArray inputs = json(both);
    EXPECT_THAT(inputs[0][QStringLiteral("input")].toString().toStdString(), EndsWith("/cup.mp4?***"));
    EXPECT_EQ(inputs[1][QStringLiteral("input")].toString().toStdString(), "rtsp://***@127.0.0.1:1/live");
}

TEST(ProbeRun, NamesAnInputThatIsNoneAndGoesOnWithTheOthers)
{
    const ProbeRun::Result result = ProbeRun::run({{"/nowhere/clip.mp4", cup}, false});
    EXPECT_THAT(result.errors, ElementsAre(HasSubstr("/nowhere/clip.mp4")));
    EXPECT_THAT(result.text, HasSubstr("cup.mp4: "));
    const QJsonArray both = json(ProbeRun::run({{"/nowhere/clip.mp4", cup}, true}));
    ASSERT_EQ(both.size(), 2);
    EXPECT_THAT(both[0][QStringLiteral("error")].toString().toStdString(), HasSubstr("/nowhere/clip.mp4"));
}
