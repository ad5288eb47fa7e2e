#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "HostProcess.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// A text that looks like an address, and a part of how it is shown.
struct Secretive {
    const char *input;
    const char *shown;
};

class SecretInputs : public testing::TestWithParam<Secretive> {};

} // namespace

TEST_P(SecretInputs, AreShownNowhere)
{
    QTemporaryDir folder;
    const QString json = folder.filePath(QStringLiteral("report.json"));
    const QString input = QString::fromUtf8(GetParam().input);
    const std::vector<QStringList> commands{
        {QStringLiteral("decode"), QStringLiteral("--json"), json, QStringLiteral("--board"), QStringLiteral("always"),
         QStringLiteral("--duration"), QStringLiteral("0.3"), QStringLiteral("--output"),
         QStringLiteral("framemd5:") + folder.path(), input},
        {QStringLiteral("probe"), QStringLiteral("--json"), input},
        {QStringLiteral("probe"), input},
        {QStringLiteral("decode"), QStringLiteral("--board"), input},
        {QStringLiteral("decode"), QStringLiteral("--board=") + input},
        {QStringLiteral("ctl"), QStringLiteral("--socket"), folder.filePath(QStringLiteral("none")), input},
        {input},
    };
    for (const QStringList &command : commands) {
        const HostProcess result = HostProcess::run(command);
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        EXPECT_GT(result.exitCode, 0);
        EXPECT_THAT(result.errors, AllOf(StartsWith("decoding-host: "), Not(HasSubstr("sesame"))));
        EXPECT_THAT(result.output, Not(HasSubstr("sesame")));
    }
    EXPECT_THAT(HostProcess::run(commands[2]).errors, HasSubstr(GetParam().shown));
    QFile report(json);
    if (report.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(report.readAll().contains("sesame"));
    }
    EXPECT_THAT(QDir(folder.path()).entryList().join(QLatin1Char(' ')).toStdString(), Not(HasSubstr("sesame")));
}

INSTANTIATE_TEST_SUITE_P(
    HostInputNames, SecretInputs,
    testing::Values(Secretive{"a b=rtsp://keeper:sesame@127.0.0.1:1/x", "a b=rtsp://***@127.0.0.1:1/x: "},
                    Secretive{"door=rtsp://keeper:sesame@127.0.0.1:1/x", "rtsp://***@127.0.0.1:1/x: "},
                    Secretive{"rtsp:/keeper:sesame@127.0.0.1:1/x", "rtsp:/***@127.0.0.1:1/x: "},
                    Secretive{"rtmp://127.0.0.1:1/live/sesame", "rtmp://127.0.0.1:1/live/***: "},
                    Secretive{"rtsp://127.0.0.1:1/user=admin&password=sesame&channel=1&stream=0.sdp",
                              "rtsp://127.0.0.1:1/user=admin&password=***&channel=1&stream=0.sdp: "},
                    Secretive{"rtsp://127.0.0.1:1/user=admin_password=sesame_channel=1_stream=0.sdp",
                              "rtsp://127.0.0.1:1/user=admin_password=***_channel=1_stream=0.sdp: "},
                    Secretive{"rtsp//admin:sesame@127.0.0.1:1/x", "rtsp//***@127.0.0.1:1/x: "},
                    Secretive{"admin:sesame@127.0.0.1:1/x", "***@127.0.0.1:1/x: "},
                    Secretive{"http://127.0.0.1:1/x?auth=sesame", "http://127.0.0.1:1/x?***: "},
                    Secretive{"HTTP://keeper:ses ame@sesame@127.0.0.1:1/x", "HTTP://***@127.0.0.1:1/x: "}));

TEST(HostInputNames, RefusesAWrongNameAndANameThatIsTakenAsWrongUsage)
{
    const QString cup = QStringLiteral(SAMPLES_DIR "/cup.mp4");
    const HostProcess wrong = HostProcess::run({QStringLiteral("decode"), QStringLiteral("a b=lavfi:testsrc")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_THAT(wrong.errors,
                AllOf(isOneLine(), HasSubstr("a b=lavfi:testsrc: what stands before the \"=\" is no name")));
    for (const QStringList &inputs :
         {QStringList{QStringLiteral("door=lavfi:testsrc"), QStringLiteral("door=lavfi:testsrc2")},
          QStringList{cup, QStringLiteral("cup.mp4=lavfi:testsrc")}}) {
        const HostProcess taken = HostProcess::run(QStringList{QStringLiteral("decode")} + inputs);
        EXPECT_EQ(taken.exitCode, 2);
        EXPECT_THAT(taken.errors, AllOf(isOneLine(), HasSubstr("is the name of another input, too")));
    }
}

TEST(HostInputNames, DecodesAFileWhoseNameIsNotUtf8AndShowsItAsText)
{
    QTemporaryDir folder;
    const HostProcess result = HostProcess::runScript(
        QStringLiteral("name=$(printf 'cl\\377ip.mp4'); cp '%1' \"$name\"; '%2' decode \"$name\" --output "
                       "framemd5:out; code=$?; rm \"$name\"; exit $code")
            .arg(QStringLiteral(SAMPLES_DIR "/cup.mp4"), QStringLiteral(HOST_FILE)),
        folder.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_THAT(result.output, HasSubstr("\ncl?ip.mp4  video"));
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 2);
}
