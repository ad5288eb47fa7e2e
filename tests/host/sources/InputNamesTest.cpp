#include "sources/InputNames.h"

#include <array>
#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace {

testing::Matcher<InputNames::Name> isName(const std::string &shown, const std::string &stem)
{
    return testing::AllOf(testing::Field("shown", &InputNames::Name::shown, shown),
                          testing::Field("stem", &InputNames::Name::stem, stem));
}

} // namespace

TEST(InputNames, AreTheFilesNameAndItsStem)
{
    InputNames names;
    EXPECT_THAT(names.next("/media/archive.2/clip.final.mp4", ""), isName("clip.final.mp4", "clip.final"));
}

TEST(InputNames, OfLiveInputsThatAreFilesAreThoseOfTheFiles)
{
    InputNames names;
    EXPECT_EQ(names.next("sdp:/srv/door.sdp", "").shown, "door.sdp");
    EXPECT_EQ(names.next("HLS:yard.m3u8", "").shown, "yard.m3u8");
    EXPECT_EQ(names.next("hls:https://keeper:sesame@host/yard.m3u8", "").shown, "host/yard.m3u8");
    EXPECT_EQ(names.next("live:http://host/yard.ts?sesame", "").shown, "host/yard.ts");
}

TEST(InputNames, AreNumberedWhereTheyWouldBeTheSame)
{
    InputNames names;
    names.next("a/clip.mp4", "");
    EXPECT_THAT(names.next("b/clip.mp4", ""), isName("clip.mp4 (2)", "clip-2"));
    EXPECT_THAT(names.next("clip.avi", ""), isName("clip.avi", "clip-3"));
}

TEST(InputNames, DoNotMeetTheNumberOfAnother)
{
    InputNames names;
    names.next("clip-2.mp4", "");
    names.next("clip.mp4", "");
    EXPECT_EQ(names.next("other/clip.mp4", "").stem, "clip-3");
}

TEST(InputNames, AreThereForAnAddressWithoutAFileName)
{
    InputNames names;
    EXPECT_THAT(names.next("https://archive/", ""), isName("https://archive/", "input"));
}

TEST(InputNames, OfLiveSourcesTellWhereTheyAreButNoSecret)
{
    const std::vector<std::array<const char *, 3>> cases{
        {"rtsp://camera/", "camera/", "camera-"},
        {"rtsp://user:secret@10.0.0.5:554/stream/1?token=secret", "10.0.0.5:554/stream/1", "10.0.0.5-554-stream-1"},
        {"rtsp://user:se@cret@10.0.0.5", "10.0.0.5", "10.0.0.5"},
        {"rtsp://user:se/cr?e#t@10.0.0.5/1", "10.0.0.5/1", "10.0.0.5-1"},
        {"rtsp://user:1/2@10.0.0.5/1", "10.0.0.5/1", "10.0.0.5-1"},
        {"udp://@239.1.1.1:5000", "239.1.1.1:5000", "239.1.1.1-5000"},
        {"udp://:5000", ":5000", "-5000"},
        {"lavfi:testsrc2=size=640x480:rate=25", "lavfi:testsrc2", "lavfi-testsrc2"},
        {"lavfi:movie=rtsp\\://user\\:secret@10.0.0.5/1", "lavfi:movie", "lavfi-movie"},
        {"v4l2:/dev/video0", "v4l2:/dev/video0", "v4l2-dev-video0"},
        {"rtmp://10.0.0.5/live/secret", "10.0.0.5/live", "10.0.0.5-live"},
        {"RTMP://10.0.0.5/live/secret", "10.0.0.5/live", "10.0.0.5-live"},
    };
    for (const auto &[url, shown, stem] : cases)
        EXPECT_THAT(InputNames().next(url, ""), isName(shown, stem));
}

TEST(InputNames, OfFilesOfServersTellNoSecretEither)
{
    InputNames names;
    EXPECT_THAT(names.next("http://user:secret@archive/a/clip.v2.mp4?token=a.b/c", ""),
                isName("clip.v2.mp4", "clip.v2"));
    EXPECT_THAT(names.next("http://user:secret@archive/?token=secret", ""), isName("http://***@archive/?***", "input"));
}

TEST(InputNames, OfWhatOnlyLooksLikeAnAddressTellNoSecretEither)
{
    for (const char *const text :
         {"rtsp:/user:secret@10.0.0.5", "a b=rtsp://user:secret@10.0.0.5", "rtsp:user:secret@10.0.0.5"}) {
        EXPECT_THAT(InputNames().next(text, ""), isName("10.0.0.5", "10.0.0")) << text;
    }
    InputNames names;
    EXPECT_EQ(names.next("clip.mp4", "rtsp://user:secret@10.0.0.5").shown, "rtsp://***@10.0.0.5");
    EXPECT_TRUE(names.isTaken("rtsp://user:other@10.0.0.5"));
}

TEST(InputNames, AreTextThatMayBeShown)
{
    const InputNames::Name name = InputNames().next("/media/cl\xffip\n.mp4", "");
    EXPECT_EQ(name.shown, "cl?ip?.mp4");
}

TEST(InputNames, AreThoseThatTheUserGave)
{
    InputNames names;
    EXPECT_THAT(names.next("rtsp://10.0.0.5/1", "front-door"), isName("front-door", "front-door"));
    EXPECT_EQ(names.next("clip.mp4", "Front door").stem, "Front-door");
    EXPECT_EQ(names.next("clip.mp4", "Front door (2)").stem, "Front-door-2");
}

TEST(InputNames, AreFreeAgainOnceReleasedButNotTheFilesNames)
{
    InputNames names;
    const InputNames::Name first = names.next("rtsp://10.0.0.5/1", "front-door");
    EXPECT_TRUE(names.isTaken("front-door"));
    names.release(first);
    EXPECT_FALSE(names.isTaken("front-door"));
    EXPECT_THAT(names.next("rtsp://10.0.0.5/1", "front-door"), isName("front-door", "front-door-2"));
}

TEST(InputNames, OfFilesNeverMeetThoseThatWereReleased)
{
    InputNames names;
    for (int number = 1; number <= 3; ++number)
        names.release(names.next("clip.mp4", ""));
    EXPECT_EQ(names.next("clip-2.mp4", "").stem, "clip-2-2");
    EXPECT_EQ(names.next("clip-3.mp4", "").stem, "clip-3-2");
    EXPECT_EQ(names.next("clip-4.mp4", "").stem, "clip-4");
    EXPECT_EQ(names.next("clip.mp4", "").stem, "clip-5");
    EXPECT_EQ(names.next("clip-4.mp4", "").stem, "clip-4-2");
    EXPECT_EQ(names.next("clip-1.mp4", "").stem, "clip-1");
    EXPECT_EQ(names.next("clip-02.mp4", "").stem, "clip-02");
}

TEST(InputNames, OfInputsThatWriteNothingTakeNoStem)
{
    InputNames names;
    for (int round = 0; round < 3; ++round) {
        const InputNames::Name name = names.next("clip.mp4", "", false);
        EXPECT_EQ(name.stem, "clip");
        names.release(name);
    }
    EXPECT_EQ(names.next("clip.mp4", "").stem, "clip");
    EXPECT_EQ(names.next("clip.mp4", "").stem, "clip-2");
}
