#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "host/session/SessionFixture.h"
#include <decoding/Session.h>
#include <sys/resource.h>

using namespace std::chrono_literals;
using decoding::InputOptions;
using decoding::SessionOptions;
using decoding::Snapshot;
using decoding::State;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

using SessionTest = SessionFixture;

InputOptions counted()
{
    InputOptions options;
    options.outputs.emplace_back();
    return options;
}

} // namespace

TEST_F(SessionTest, DecodesWhatIsWrittenWithoutBeingAsked)
{
    const auto input = _session->openLater(sample("cup.mp4"), counted());
    ASSERT_TRUE(input->waitUntilFinished(30s));
    const Snapshot snapshot = _session->snapshot();
    ASSERT_EQ(snapshot.inputs.size(), 1U);
    EXPECT_EQ(snapshot.inputs[0].state, State::Ended);
    ASSERT_EQ(snapshot.inputs[0].streams.size(), 2U);
    EXPECT_EQ(snapshot.inputs[0].streams[0].frames, 217);
    EXPECT_EQ(snapshot.inputs[0].streams[1].frames, 380);
    EXPECT_EQ(input->error(), std::nullopt);
}

TEST_F(SessionTest, ShowsNoSecretOfAnAddressInWhatItThrows)
{
    InputOptions wrong;
    wrong.repeat = 0;
    EXPECT_EQ(errorOf([&] { _session->open("http://127.0.0.1:1/x?sesame", wrong); }),
              "http://127.0.0.1:1/x?***: InputOptions::repeat is less than 1");
    wrong = {};
    wrong.stallLimit = std::chrono::milliseconds(0);
    EXPECT_THAT(errorOf([&] { _session->open("a", wrong); }), EndsWith("stallLimit is less than 1 ms"));
    wrong = {};
    wrong.firstRetryDelay = std::chrono::milliseconds(0);
    EXPECT_THAT(errorOf([&] { _session->open("a", wrong); }), EndsWith("firstRetryDelay is less than 1 ms"));
    wrong.firstRetryDelay = wrong.lastRetryDelay + std::chrono::milliseconds(1);
    EXPECT_THAT(errorOf([&] { _session->open("a", wrong); }), EndsWith("lastRetryDelay is less than firstRetryDelay"));
    EXPECT_THAT(errorOf([&] { _session->open("rtsp:/keeper:sesame@127.0.0.1"); }), StartsWith("rtsp:/***@127.0.0.1: "));
    InputOptions named;
    named.name = "rtsp://keeper:sesame@127.0.0.1";
    const auto input = _session->openLater(sample("cup.mp4"), named);
    EXPECT_EQ(input->name(), "rtsp://***@127.0.0.1");
    EXPECT_EQ(errorOf([&] { _session->openLater(sample("cup.mp4"), named); }),
              "rtsp://***@127.0.0.1: there is an input of this name");
}

TEST_F(SessionTest, SaysWhatCannotBeOpenedAndWhy)
{
    EXPECT_THAT(errorOf([&] { _session->open("/nowhere/clip.mp4"); }),
                AllOf(HasSubstr("/nowhere/clip.mp4"), HasSubstr("no such file")));
    EXPECT_THAT(errorOf([&] { _session->open(sample("README.md")); }), HasSubstr("README.md"));
    EXPECT_THAT(errorOf([&] { _session->open("rtsp://127.0.0.1:1/live"); }), HasSubstr("Connection refused"));
    EXPECT_THAT(errorOf([&] {
                    InputOptions options;
                    options.repeat = 0;
                    _session->open(sample("cup.mp4"), options);
                }),
                HasSubstr("repeat"));
    // What failed leaves the session once nobody holds it.
    EXPECT_TRUE(waitUntil([&] { return _session->snapshot().inputs.empty(); }));
    EXPECT_THAT(messages(), testing::Contains(HasSubstr("/nowhere/clip.mp4")));
}

TEST_F(SessionTest, SaysWhatIsWrongWithItsOptions)
{
    SessionOptions options;
    options.component = "/nowhere/libComponent.so";
    EXPECT_THAT(errorOf([&] { decoding::Session session(options); }), HasSubstr("/nowhere/libComponent.so"));
    options = {};
    options.threads = -1;
    EXPECT_THAT(errorOf([&] { decoding::Session session(options); }), HasSubstr("threads"));
    for (const int count : {-1, 17}) {
        options = {};
        options.codecThreads = count;
        EXPECT_THAT(errorOf([&] { decoding::Session session(options); }), HasSubstr("codecThreads"));
    }
    options = {};
    options.governor = decoding::LoadLimits{0.9, 0.6};
    EXPECT_THAT(errorOf([&] { decoding::Session session(options); }), HasSubstr("governor"));
    options = {};
    options.settings = "/nowhere/settings.ini";
    EXPECT_THAT(errorOf([&] { decoding::Session session(options); }), HasSubstr("/nowhere/settings.ini"));
    EXPECT_THAT(errorOf([&] { _session->setGovernor(true); }), HasSubstr("no governor"));
}

TEST_F(SessionTest, StartsAsManyDecoderThreadsAsAreAskedFor)
{
    SessionOptions options;
    options.threads = 3;
    options.lights = true;
    begin(options);
    std::vector<std::shared_ptr<decoding::Input>> inputs;
    for (int count = 0; count < 3; ++count)
        inputs.push_back(_session->openLater(pattern(25), counted()));
    ASSERT_TRUE(waitUntil([&] { return _session->snapshot().threads.size() == 3; }));
    for (const Snapshot::Thread &thread : _session->snapshot().threads)
        EXPECT_EQ(thread.decoders, 1) << thread.name;
}

TEST_F(SessionTest, NamesInputsAndTakesNoNameTwice)
{
    InputOptions options;
    options.name = "door";
    const auto door = _session->openLater(pattern(25), options);
    EXPECT_EQ(door->name(), "door");
    EXPECT_THAT(errorOf([&] { _session->openLater(pattern(25), options); }), StartsWith("door: "));
    const auto first = _session->openLater(sample("cup.mp4"));
    const auto second = _session->openLater(sample("cup.mp4"));
    EXPECT_EQ(first->name(), "cup.mp4");
    EXPECT_EQ(second->name(), "cup.mp4 (2)");
}

TEST_F(SessionTest, SwitchesModesAndTellsSo)
{
    EXPECT_EQ(_session->snapshot().mode, decoding::Mode::Performance);
    _session->setMode(decoding::Mode::TimeSaving);
    EXPECT_EQ(_session->snapshot().mode, decoding::Mode::TimeSaving);

    SessionOptions options;
    options.mode = decoding::Mode::TimeSaving;
    options.governor = decoding::LoadLimits();
    begin(options);
    EXPECT_EQ(_session->snapshot().mode, decoding::Mode::TimeSaving);
    EXPECT_THAT(_session->snapshot().governor, StartsWith("0.60:0.90, time-saving"));
    _session->setGovernor(false);
    EXPECT_EQ(_session->snapshot().governor, "0.60:0.90, time-saving, paused");
}

TEST_F(SessionTest, HasItsGovernorSwitchModes)
{
    SessionOptions options;
    // As fast as it can be decoded, a file is too much. The way back takes the time that a mode lasts at least.
    options.governor = decoding::LoadLimits{0.01, 0.02};
    begin(options);
    InputOptions endless = counted();
    endless.repeat = 1000;
    const auto input = _session->openLater(sample("cup.mp4"), endless);
    ASSERT_TRUE(waitUntil([&] { return !messages().empty(); }));
    EXPECT_THAT(messages(), ElementsAre(HasSubstr("governor: time-saving mode")));
    EXPECT_EQ(_session->snapshot().mode, decoding::Mode::TimeSaving);
    EXPECT_THAT(_session->snapshot().governor, StartsWith("0.01:0.02, time-saving"));
}

TEST_F(SessionTest, HasItsGovernorGoByTheProcessorTimeOfItsThreads)
{
    // Of audio, nearly every packet is decoded in less than a millisecond: nothing by the component's count.
    SessionOptions options;
    options.threads = 1;
    options.governor = decoding::LoadLimits{0.02, 0.05};
    begin(options);
    InputOptions endless = counted();
    endless.video = false;
    endless.burst = 1;
    endless.repeat = 1000;
    std::vector<std::shared_ptr<decoding::Input>> inputs;
    for (int copy = 0; copy < 8; ++copy)
        inputs.push_back(_session->openLater(sample("cup.mp4"), endless));
    ASSERT_TRUE(waitUntil([&] { return _session->snapshot().mode == decoding::Mode::TimeSaving; }));
    const Snapshot snapshot = _session->snapshot();
    EXPECT_GT(snapshot.measuredLoad.maximum, 0.05);
    EXPECT_GT(snapshot.measuredLoad.maximum, 2 * snapshot.load.maximum);
}

TEST_F(SessionTest, MeasuresTheLoadOnceASecond)
{
    const auto input = _session->openLater(pattern(25), counted());
    EXPECT_EQ(_session->snapshot().load.samples, 0);
    ASSERT_TRUE(waitUntil([&] { return _session->snapshot().load.samples >= 2; }));
    EXPECT_GE(_session->snapshot().load.maximum, _session->snapshot().load.average);
    const Snapshot::Load measured = _session->snapshot().measuredLoad;
    EXPECT_GE(measured.samples, 2);
    EXPECT_GT(measured.average, 0);
    EXPECT_GE(measured.maximum, measured.average);
    EXPECT_LT(measured.maximum, 1.05);
    ASSERT_TRUE(waitUntil([&] {
        const Snapshot snapshot = _session->snapshot();
        return snapshot.inputs[0].streams.at(0).framesPerSecond.value_or(0) > 15;
    }));
}

TEST_F(SessionTest, ShowsNoInputOfWhichNobodyHasAHandle)
{
    auto input = _session->openLater(pattern(25), counted());
    EXPECT_EQ(_session->snapshot().inputs.size(), 1U);
    input.reset();
    EXPECT_THAT(_session->snapshot().inputs, IsEmpty());
}

TEST_F(SessionTest, KeepsAClosedInputWithItsFiguresWhileSomebodyHasItsHandle)
{
    const auto input = _session->openLater(sample("cup.mp4"), counted());
    ASSERT_TRUE(waitUntil([&] { return !_session->snapshot().inputs[0].streams.empty(); }));
    input->close();
    input->close();
    ASSERT_TRUE(input->waitUntilFinished(1s));
    const Snapshot snapshot = _session->snapshot();
    ASSERT_EQ(snapshot.inputs.size(), 1U);
    EXPECT_EQ(snapshot.inputs[0].state, State::Ended);
    EXPECT_TRUE(snapshot.inputs[0].finished);
    EXPECT_EQ(snapshot.inputs[0].streams.size(), 2U);
}

TEST_F(SessionTest, LeavesNothingWhenItEndsBeforeItsInputs)
{
    const auto file = _session->open(sample("cup.mp4"));
    const auto live = _session->openLater(pattern(25));
    ASSERT_TRUE(file->video().next());
    ASSERT_TRUE(live->video().next());
    const decoding::Session::Remains remains = _session->end();
    EXPECT_THAT(remains.published, IsEmpty());
    EXPECT_THAT(remains.threads, IsEmpty());
    EXPECT_TRUE(file->isFinished());
    EXPECT_TRUE(live->isFinished());
    EXPECT_EQ(file->video().next(), std::nullopt);
    EXPECT_EQ(live->video().next(), std::nullopt);
    EXPECT_THAT(errorOf([&] { _session->open(sample("cup.mp4")); }), HasSubstr("has ended"));
    EXPECT_THAT(_session->snapshot().inputs, IsEmpty());
}

TEST_F(SessionTest, StandsBesideOthers)
{
    decoding::Session other;
    const auto here = _session->open(sample("tree.avi"));
    const auto there = other.open(sample("tree.avi"));
    EXPECT_EQ(countFrames(here->video()), 24);
    EXPECT_EQ(countFrames(there->video()), 24);
    other.end();
    EXPECT_EQ(countFrames(_session->open(sample("tree.avi"))->video()), 24);
}

TEST_F(SessionTest, DropsWhatAMessagesTakerThrows)
{
    std::atomic<int> taken{0};
    SessionOptions options;
    options.onMessage = [&](const Snapshot::Message &) {
        if (++taken == 1)
            throw std::runtime_error("the log is full");
        throw 1;
    };
    decoding::Session session(options);
    for (const char *const file : {"/nowhere/a.mp4", "/nowhere/b.mp4"})
        EXPECT_THAT(errorOf([&] { session.open(file); }), HasSubstr("no such file"));
    ASSERT_TRUE(waitUntil([&] { return taken >= 2; }));
    EXPECT_EQ(session.snapshot().messages.size(), 2U);
    EXPECT_EQ(countFrames(session.open(sample("tree.avi"))->video()), 24);
}

TEST_F(SessionTest, WakesWhoWaitsForAnInputToOpenWhenItEnds)
{
    std::string error;
    std::atomic<bool> isOpening{false};
    std::thread opening([&] {
        isOpening = true;
        error = errorOf([&] { _session->open("udp://127.0.0.1:20778"); }); // to which nobody sends
    });
    ASSERT_TRUE(waitUntil([&] { return isOpening && !_session->snapshot().inputs.empty(); }));
    const auto before = std::chrono::steady_clock::now();
    _session->end();
    opening.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_THAT(error, HasSubstr("20778"));
}

TEST_F(SessionTest, OutlivesAFileThatIsAsLargeAsItMayBecome)
{
    const std::string folder = testing::TempDir() + "session-test-" + std::to_string(getpid());
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit narrow = {1'000'000, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &narrow), 0);
    InputOptions options;
    options.outputs = {{decoding::Output::Kind::Raw, folder}};
    const auto input = _session->open(sample("tree.avi"), options);
    EXPECT_TRUE(input->waitUntilFinished(30s));
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_THAT(_session->snapshot().inputs[0].streams.at(0).outputs.at(0).error.value_or(""),
                HasSubstr("File too large"));
    std::filesystem::remove_all(folder);
}

// Has no fixture: Qt sets the locale once in a process, with the first session.
TEST(SessionAlone, LeavesTheProgramsLocaleAlone)
{
    setenv("LC_ALL", "C.UTF-8", 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const decoding::Session session;
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(SessionTest, RunsTheComponentThatTheEnvironmentNames)
{
    setenv("DECODING_COMPONENT", "/nowhere/libOther.so", 1); // NOLINT(concurrency-mt-unsafe): nobody else looks
    EXPECT_THAT(errorOf([] { decoding::Session session; }), HasSubstr("/nowhere/libOther.so"));
    unsetenv("DECODING_COMPONENT"); // NOLINT(concurrency-mt-unsafe)
}

TEST_F(SessionTest, MayEndWhileAnotherBegins)
{
    _session.reset();
    std::thread other([] {
        for (int round = 0; round < 20; ++round)
            decoding::Session session;
    });
    for (int round = 0; round < 20; ++round) {
        decoding::Session session;
        ASSERT_TRUE(session.open(sample("tree.avi"))->video().next()) << round;
    }
    other.join();
}
