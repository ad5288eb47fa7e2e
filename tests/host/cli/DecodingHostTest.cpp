#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "fakes/WaitUntil.h"
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

struct Outcome {
    int exitCode;
    std::string output;
    std::string errors;
};

Outcome run(const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(HOST_FILE), arguments);
    if (!host.waitForFinished(60000) || host.exitStatus() != QProcess::NormalExit)
        return {-1, std::string(), "did not end by itself"};
    return {host.exitCode(), host.readAllStandardOutput().toStdString(), host.readAllStandardError().toStdString()};
}

int startedThreads(const Outcome &run)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.output))
        .object()[QStringLiteral("threads")]
        .toArray()
        .size();
}

/// One line that names the program and ends.
testing::Matcher<std::string> isOneLine()
{
    return testing::MatchesRegex("decoding-host: [^\n]+\n");
}

} // namespace

TEST(DecodingHost, ShowsTheComponentAndThatNothingIsLeftBehind)
{
    const Outcome result = run({QStringLiteral("check"), QStringLiteral("--threads"), QStringLiteral("3")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_THAT(result.output,
                AllOf(HasSubstr("base.avformat.DecodingManager"), //
                      HasSubstr("e0711c9b-7725-4e3c-bdbf-b716c3a34142: IDecodingManager, ITuneDecoding"),
                      HasSubstr("252e7437-a55d-4499-9660-194d7d81b5d8: IDecodingManager, ITuneDecoding"),
                      HasSubstr("threads    3 ("), HasSubstr("still published: nothing; threads left: none"),
                      HasSubstr("objects    none alive")));
}

/// A text that looks like an address, and a part of how it is shown.
struct Secretive {
    const char *input;
    const char *shown;
};

class SecretInputs : public testing::TestWithParam<Secretive> {};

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
        const Outcome result = run(command);
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        EXPECT_GT(result.exitCode, 0);
        EXPECT_THAT(result.errors, AllOf(StartsWith("decoding-host: "), Not(HasSubstr("sesame"))));
        EXPECT_THAT(result.output, Not(HasSubstr("sesame")));
    }
    EXPECT_THAT(run(commands[2]).errors, HasSubstr(GetParam().shown));
    QFile report(json);
    if (report.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(report.readAll().contains("sesame"));
    }
    EXPECT_THAT(QDir(folder.path()).entryList().join(QLatin1Char(' ')).toStdString(), Not(HasSubstr("sesame")));
}

INSTANTIATE_TEST_SUITE_P(
    DecodingHost, SecretInputs,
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

TEST(DecodingHost, RefusesAWrongNameAndANameThatIsTakenAsWrongUsage)
{
    const QString cup = QStringLiteral(SAMPLES_DIR "/cup.mp4");
    const Outcome wrong = run({QStringLiteral("decode"), QStringLiteral("a b=lavfi:testsrc")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_THAT(wrong.errors,
                AllOf(isOneLine(), HasSubstr("a b=lavfi:testsrc: what stands before the \"=\" is no name")));
    for (const QStringList &inputs :
         {QStringList{QStringLiteral("door=lavfi:testsrc"), QStringLiteral("door=lavfi:testsrc2")},
          QStringList{cup, QStringLiteral("cup.mp4=lavfi:testsrc")}}) {
        const Outcome taken = run(QStringList{QStringLiteral("decode")} + inputs);
        EXPECT_EQ(taken.exitCode, 2);
        EXPECT_THAT(taken.errors, AllOf(isOneLine(), HasSubstr("is the name of another input, too")));
    }
}

TEST(DecodingHost, DecodesAFileWhoseNameIsNotUtf8AndShowsItAsText)
{
    QTemporaryDir folder;
    // QProcess takes arguments that are text only.
    const QString script =
        QStringLiteral("name=$(printf 'cl\\377ip.mp4'); cp '%1' \"$name\"; '%2' decode \"$name\" --output "
                       "framemd5:out; code=$?; rm \"$name\"; exit $code")
            .arg(QStringLiteral(SAMPLES_DIR "/cup.mp4"), QStringLiteral(HOST_FILE));
    QProcess shell;
    shell.setWorkingDirectory(folder.path());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0);
    EXPECT_EQ(shell.readAllStandardError().toStdString(), "");
    EXPECT_THAT(shell.readAllStandardOutput().toStdString(), HasSubstr("\ncl?ip.mp4  video"));
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 2);
}

TEST(DecodingHost, RefusesAReportThatCannotBeWrittenOrWouldReplaceAnOutputBeforeItBegins)
{
    QTemporaryDir folder;
    const QString output = QStringLiteral("wav:") + folder.filePath(QStringLiteral("out"));
    const QStringList decode{QStringLiteral("decode"), QStringLiteral(SAMPLES_DIR "/cup.mp4"),
                             QStringLiteral("--output"), output, QStringLiteral("--json")};
    const Outcome onOutput = run(decode + QStringList{folder.filePath(QStringLiteral("out/cup.wav"))});
    EXPECT_EQ(onOutput.exitCode, 2);
    EXPECT_THAT(onOutput.errors,
                AllOf(isOneLine(), HasSubstr("out/cup.wav\" may be a file that the output wav writes")));
    const Outcome nowhere = run(decode + QStringList{folder.filePath(QStringLiteral("none/report.json"))});
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_THAT(nowhere.errors, AllOf(isOneLine(), HasSubstr("none/report.json: No such file or directory")));
    EXPECT_FALSE(QDir(folder.path()).exists(QStringLiteral("out")));
    EXPECT_EQ(run(decode + QStringList{folder.filePath(QStringLiteral("out/report.json"))}).exitCode, 0);
}

TEST(DecodingHost, ReportsTheSameAsJson)
{
    const Outcome result =
        run({QStringLiteral("check"), QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--json")});
    EXPECT_EQ(result.exitCode, 0);
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(result.output), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.output;
    EXPECT_EQ(report[QStringLiteral("component")].toObject()[QStringLiteral("name")].toString(),
              QStringLiteral("base.avformat.DecodingManager"));
    EXPECT_EQ(report[QStringLiteral("published")].toArray().size(), 2);
    EXPECT_EQ(report[QStringLiteral("threads")].toArray().size(), 1);
    const QJsonObject afterStop = report[QStringLiteral("afterStop")].toObject();
    EXPECT_EQ(afterStop[QStringLiteral("published")].toArray().size(), 0);
    EXPECT_EQ(afterStop[QStringLiteral("threads")].toArray().size(), 0);
    EXPECT_TRUE(afterStop[QStringLiteral("liveObjects")].toObject().isEmpty());
}

TEST(DecodingHost, TakesTheThreadsFromTheCommandLineThenTheEnvironmentThenTheFile)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("host.ini"));
    QFile settings(file);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("THREADS=5\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DECODING_THREADS"));
    QStringList arguments{QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--settings"), file};
    EXPECT_EQ(startedThreads(run(arguments, environment)), 5);
    environment.insert(QStringLiteral("DECODING_THREADS"), QStringLiteral("4"));
    EXPECT_EQ(startedThreads(run(arguments, environment)), 4);
    arguments << QStringLiteral("--threads") << QStringLiteral("0");
    EXPECT_EQ(startedThreads(run(arguments, environment)), 0);
}

TEST(DecodingHost, NamesALibraryThatIsNotThere)
{
    const Outcome result =
        run({QStringLiteral("check"), QStringLiteral("--component"), QStringLiteral("/nowhere/libNothing.so")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_THAT(result.errors, AllOf(isOneLine(), HasSubstr("/nowhere/libNothing.so")));
}

TEST(DecodingHost, NamesALibraryThatIsNoComponent)
{
    const Outcome result =
        run({QStringLiteral("check"), QStringLiteral("--component"), QStringLiteral(LIBRARY_WITHOUT_EXPORTS)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, AllOf(isOneLine(), HasSubstr(LIBRARY_WITHOUT_EXPORTS), HasSubstr("ModkitGetObject")));
}

TEST(DecodingHost, DoesNotDecodeWithAComponentThatIsNoDecodingManager)
{
    const Outcome result = run({QStringLiteral("decode"), QStringLiteral("--component"),
                                QStringLiteral(COMPONENT_WITHOUT_INTERFACES), QStringLiteral(SAMPLES_DIR "/cup.mp4")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_THAT(result.errors,
                AllOf(isOneLine(), HasSubstr(COMPONENT_WITHOUT_INTERFACES), HasSubstr("IDecodingManager")));
}

TEST(DecodingHost, NamesASettingsFileThatIsNotThere)
{
    const Outcome result =
        run({QStringLiteral("check"), QStringLiteral("--settings"), QStringLiteral("/nowhere/host.ini")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, AllOf(isOneLine(), HasSubstr("/nowhere/host.ini")));
}

#if defined(Q_OS_LINUX)
TEST(DecodingHost, SaysThatItsOutputCannotBeWritten)
{
    QProcess host;
    host.setStandardOutputFile(QStringLiteral("/dev/full"));
    host.start(QStringLiteral(HOST_FILE), {QStringLiteral("check"), QStringLiteral("--threads"), QStringLiteral("1")});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 1);
    EXPECT_THAT(host.readAllStandardError().toStdString(),
                AllOf(isOneLine(), HasSubstr("cannot write to the standard output")));
}

TEST(DecodingHost, HasNothingElseInThePlaceOfStandardDescriptorsItWasStartedWithout)
{
    QProcess host; // once the shell has become it
    host.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec '" HOST_FILE "' decode " //
                                                                           "lavfi:testsrc2=rate=25 <&- >&- 2>&-")});
    ASSERT_TRUE(host.waitForStarted());
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(host.processId()));
    const auto isNull = [&descriptors](const char *number) {
        return QFile::symLinkTarget(descriptors.filePath(QLatin1String(number))) == QLatin1String("/dev/null");
    };
    // The fourth is opened after the first three: none of these is in use by then.
    EXPECT_TRUE(waitUntil([&] { return descriptors.exists(QStringLiteral("3")) && isNull("0"); }));
    EXPECT_TRUE(isNull("1"));
    EXPECT_TRUE(isNull("2"));
    host.kill();
    EXPECT_TRUE(host.waitForFinished(60000));
}

TEST(DecodingHost, KeepsStandardDescriptorsThatAreOpen)
{
    QProcess host;
    host.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec '" HOST_FILE "' --version <&- 2>&-")});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.readAllStandardOutput(), "decoding-host " PROJECT_VERSION "\n");
}

TEST(DecodingHost, PrintsItsReportThoughTheOtherOneCannotBeWritten)
{
    const Outcome result = run({QStringLiteral("decode"), QStringLiteral("--json"), QStringLiteral("/dev/full"),
                                QStringLiteral(SAMPLES_DIR "/tree.avi")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, AllOf(HasSubstr("tree.avi"), HasSubstr("1 input, 1 stream")));
    EXPECT_THAT(result.errors, AllOf(isOneLine(), HasSubstr("cannot write /dev/full: ")));
}
#endif

TEST(DecodingHost, RefusesThreadsThatAreNoNumberOrWouldUseUpTheMachine)
{
    for (const char *count : {"-1", "1025", "2147483647", "99999999999", "many", ""}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DECODING_THREADS"), QString::fromLatin1(count));
        const Outcome ofEnvironment = run({QStringLiteral("check")}, environment);
        EXPECT_EQ(ofEnvironment.exitCode, 1) << count;
        EXPECT_THAT(ofEnvironment.errors, AllOf(isOneLine(), HasSubstr("THREADS"), HasSubstr(count)));
        const Outcome ofCommandLine =
            run({QStringLiteral("check"), QStringLiteral("--threads"), QString::fromLatin1(count)});
        EXPECT_EQ(ofCommandLine.exitCode, 2) << count;
        EXPECT_THAT(ofCommandLine.errors, AllOf(isOneLine(), HasSubstr("--threads"), HasSubstr(count)));
    }
}

TEST(DecodingHost, DoesNotDecodeWithoutThreads)
{
    const Outcome result = run({QStringLiteral("decode"), QStringLiteral("--threads"), QStringLiteral("0"),
                                QStringLiteral(SAMPLES_DIR "/cup.mp4")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, AllOf(isOneLine(), HasSubstr("THREADS")));
}

TEST(DecodingHost, SaysHowManyThreadsStartedWhereTheSystemRefusesSome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(REFUSED_THREADS));
    // It wants to be the first itself.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    environment.insert(QStringLiteral("THREADS_TO_START"), QStringLiteral("10"));
    const Outcome check =
        run({QStringLiteral("check"), QStringLiteral("--threads"), QStringLiteral("64")}, environment);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.output, "");
    EXPECT_THAT(check.errors, AllOf(isOneLine(), HasSubstr(" 10 of 64 decoder threads started: ")));

    environment.insert(QStringLiteral("THREADS_TO_START"), QStringLiteral("11")); // one is the session's
    QTemporaryDir folder;
    const Outcome decode =
        run({QStringLiteral("decode"), QStringLiteral("--threads"), QStringLiteral("64"), QStringLiteral("--output"),
             QStringLiteral("framemd5:") + folder.path(), QStringLiteral(SAMPLES_DIR "/cup.mp4")},
            environment);
    EXPECT_EQ(decode.exitCode, 1);
    EXPECT_EQ(decode.output, "");
    EXPECT_THAT(decode.errors, AllOf(isOneLine(), HasSubstr(" 10 of 64 decoder threads started: ")));
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "something was decoded";
}

TEST(DecodingHost, DoesNotWriteItsReportOverAnInput)
{
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("cup.mp4"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SAMPLES_DIR "/cup.mp4"), clip));
    const qint64 size = QFile(clip).size();
    const Outcome result = run({QStringLiteral("decode"), QStringLiteral("--json"), clip, clip});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, AllOf(isOneLine(), HasSubstr("one of the inputs")));
    EXPECT_EQ(QFile(clip).size(), size);
}

TEST(DecodingHost, DoesNotWriteAnOutputOverAnInput)
{
    QTemporaryDir folder;
    const QString sound = folder.filePath(QStringLiteral("cup.wav")); // only its name matters
    ASSERT_TRUE(QFile::copy(QStringLiteral(SAMPLES_DIR "/cup.mp4"), sound));
    const qint64 size = QFile(sound).size();
    const Outcome result = run({QStringLiteral("decode"), QStringLiteral("--quiet"), QStringLiteral("--output"),
                                QStringLiteral("wav:") + folder.path(), sound});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, AllOf(isOneLine(), HasSubstr("one of the inputs")));
    EXPECT_EQ(QFile(sound).size(), size);
}

TEST(DecodingHost, WritesAnOutputToTheStandardOutputAndAllElseToTheErrorOutput)
{
    QTemporaryDir folder;
    const QString clip = QStringLiteral(SAMPLES_DIR "/cup.mp4");
    for (const QString &kind : {QStringLiteral("framemd5"), QStringLiteral("y4m"), QStringLiteral("raw")}) {
        const QStringList common{QStringLiteral("decode"),    clip,
                                 QStringLiteral("--streams"), QStringLiteral("video"),
                                 QStringLiteral("--board"),   QStringLiteral("always"),
                                 QStringLiteral("--output")};
        ASSERT_EQ(run(QStringList(common) << kind + QLatin1Char(':') + folder.path()).exitCode, 0);
        const Outcome result = run(QStringList(common) << kind + QStringLiteral(":-"));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_THAT(result.errors, AllOf(HasSubstr("board running_s="), HasSubstr("1 input, 1 stream, 217 frames")));
        QFile file(folder.filePath(kind == QLatin1String("y4m") ? QStringLiteral("cup.y4m")
                                                                : QStringLiteral("cup.video.") + kind));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(result.output == file.readAll().toStdString()) << kind.toStdString();
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("-")));
}

TEST(DecodingHost, WritesItsJsonReportToTheStandardOutput)
{
    const Outcome result = run({QStringLiteral("decode"), QStringLiteral("--json"), QStringLiteral("-"),
                                QStringLiteral(SAMPLES_DIR "/tree.avi")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.errors, HasSubstr("1 input, 1 stream"));
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).isObject()) << result.output;
}

TEST(DecodingHost, GoesOnWhenTheReaderOfItsStandardOutputGoes)
{
    QTemporaryDir folder;
    const QString pipe = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(qUtf8Printable(pipe), 0600), 0);
    const int reader = ::open(qUtf8Printable(pipe), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QProcess host;
    host.setStandardOutputFile(pipe, QIODevice::Append);
    host.start(QStringLiteral(HOST_FILE),
               {QStringLiteral("decode"), QStringLiteral("--streams"), QStringLiteral("video"),
                QStringLiteral("--output"), QStringLiteral("y4m:-"), QStringLiteral("--output"),
                QStringLiteral("raw:") + folder.path(), QStringLiteral(SAMPLES_DIR "/cup.mp4")});
    char byte = 0;
    EXPECT_TRUE(waitUntil([&] { return ::read(reader, &byte, 1) == 1; }));
    ::close(reader);
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 1);
    EXPECT_THAT(host.readAllStandardError().toStdString(),
                HasSubstr("cannot write the standard output: its reader has closed it"));
    EXPECT_EQ(QFile(folder.filePath(QStringLiteral("cup.video.raw"))).size(), 217 * 640 * 480 * 3 / 2);
}

TEST(DecodingHost, SaysInOneLineWhatIsWrongWithATextOfSeveralLines)
{
    EXPECT_THAT(run({QStringLiteral("check"), QStringLiteral("--threads"), QStringLiteral("one\nor two")}).errors,
                AllOf(isOneLine(), HasSubstr("one or two")));
    EXPECT_THAT(run({QStringLiteral("check"), QStringLiteral("--component"), QStringLiteral("/no\nwhere.so")}).errors,
                AllOf(isOneLine(), HasSubstr("/no where.so")));
}

TEST(DecodingHost, RefusesArgumentsThatMakeNoSense)
{
    const QStringList cases[] = {
        {},
        {QStringLiteral("camera.mp4")},
        {QStringLiteral("check"), QStringLiteral("camera.mp4")},
        {QStringLiteral("decode")},
        {QStringLiteral("probe")},
        {QStringLiteral("decode"), QStringLiteral("--output"), QStringLiteral("mkv"), QStringLiteral("camera.mp4")},
    };
    const char *const culprits[] = {"command", "camera.mp4", "camera.mp4", "INPUT", "INPUT", "mkv"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Outcome result = run(cases[i]);
        EXPECT_EQ(result.exitCode, 2) << culprits[i];
        EXPECT_EQ(result.output, "");
        EXPECT_THAT(result.errors, AllOf(isOneLine(), HasSubstr(culprits[i])));
    }
}

TEST(DecodingHost, WritesHelpAndVersionToTheStandardOutput)
{
    for (const char *const command : {"decode", "probe", "check"}) {
        const Outcome result = run({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.errors, "");
        EXPECT_THAT(result.output, HasSubstr("Usage: decoding-host " + std::string(command)));
    }
    const Outcome version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "decoding-host " PROJECT_VERSION "\n");
}
