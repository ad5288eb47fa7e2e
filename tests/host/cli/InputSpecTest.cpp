#include "cli/InputSpec.h"

#include <decoding/Error.h>
#include <gmock/gmock.h>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::Optional;

TEST(InputSpec, IsAnAddressThatMayStandBehindAName)
{
    const InputSpec named = InputSpec::parse("front-door.2_b=rtsp://10.0.0.5/1?a=b");
    EXPECT_THAT(named.name, Optional(std::string("front-door.2_b")));
    EXPECT_EQ(named.url, "rtsp://10.0.0.5/1?a=b");
    EXPECT_TRUE(named.isLive());
    const InputSpec served = InputSpec::parse("clip=http://archive/clip.mp4");
    EXPECT_THAT(served.name, Optional(std::string("clip")));
    EXPECT_EQ(served.url, "http://archive/clip.mp4");
    EXPECT_FALSE(served.isLive());
    for (const char *const text : {"lavfi:testsrc2=rate=25", "rtsp://10.0.0.5/1?a=b", "LAVFI:testsrc2=rate=25"}) {
        const InputSpec plain = InputSpec::parse(text);
        EXPECT_EQ(plain.name, std::nullopt);
        EXPECT_EQ(plain.url, text);
        EXPECT_TRUE(plain.isLive());
    }
    EXPECT_EQ(InputSpec::parse("http://archive/?a=rtsp://10.0.0.5/1").name, std::nullopt);
}

TEST(InputSpec, IsAFileWhateverSignsItsNameHolds)
{
    for (const char *const text : {"front-door=clip.mp4", "clip.mp4", "./a b=rtsp://10.0.0.5/1", "/a=rtsp://10.0.0.5/1",
                                   "=", "a b=c=d", "\xff=\xfe.mp4"}) {
        const InputSpec file = InputSpec::parse(text);
        EXPECT_EQ(file.url, text);
        EXPECT_EQ(file.name, std::nullopt);
        EXPECT_FALSE(file.isLive());
    }
}

TEST(InputSpec, RefusesANameWithOtherSignsAndShowsNoSecret)
{
    for (const char *const name : {"", "a b", "a/b", "h\xc3\xa4user", "a:b", "a\tb"}) {
        const std::string text = std::string(name) + "=rtsp://keeper:sesame@10.0.0.5/1";
        try {
            InputSpec::parse(text);
            ADD_FAILURE() << text;
        } catch (const decoding::Error &error) {
            EXPECT_THAT(error.what(),
                        AllOf(HasSubstr("=rtsp://***@10.0.0.5/1: what stands before the \"=\" is no name"),
                              Not(HasSubstr("sesame"))));
        }
    }
}
