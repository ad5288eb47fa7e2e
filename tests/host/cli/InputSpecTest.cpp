#include "cli/InputSpec.h"

#include <filesystem>

#include <decoding/Error.h>
#include <gmock/gmock.h>

using testing::AllOf;
using testing::ElementsAre;
using testing::Field;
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

namespace {

using Setting = InputWords::Setting;

auto isSetting(const char *word, const char *value)
{
    return AllOf(Field(&Setting::word, word), Field(&Setting::value, value));
}

std::string specError(const std::string &text)
{
    try {
        static_cast<void>(InputSpec::parse(text).over({}));
    } catch (const decoding::Error &error) {
        return error.what();
    }
    return std::string();
}

} // namespace

TEST(InputSpec, MayHaveOptionsOfItsOwnBehindIt)
{
    const InputSpec door = InputSpec::parse("door=rtsp://10.0.0.5/1?a=b#{paced&stall=2&user_agent=a%26b%25 c}");
    EXPECT_EQ(door.url, "rtsp://10.0.0.5/1?a=b");
    EXPECT_THAT(door.name, Optional(std::string("door")));
    EXPECT_THAT(door.settings,
                ElementsAre(isSetting("paced", ""), isSetting("stall", "2"), isSetting("user_agent", "a&b% c")));
    decoding::InputOptions ofAll;
    ofAll.paced = false;
    ofAll.repeat = 7;
    const decoding::InputOptions options = door.over(ofAll);
    EXPECT_TRUE(options.paced);
    EXPECT_EQ(options.repeat, 7);
    EXPECT_EQ(options.name, "door");
    EXPECT_EQ(options.stallLimit, std::chrono::seconds(2));
    ASSERT_EQ(options.formatOptions.size(), 1U);
    EXPECT_EQ(options.formatOptions.at("user_agent"), "a&b% c");

    const InputSpec file = InputSpec::parse("a=rtsp.mp4#{paced=no}", "given");
    EXPECT_EQ(file.url, "a=rtsp.mp4");
    EXPECT_THAT(file.name, Optional(std::string("given")));
    EXPECT_FALSE(file.over(options).paced);
}

TEST(InputSpec, HasOutputsOfItsOwnInThePlaceOfThoseOfAllInputs)
{
    decoding::InputOptions ofAll;
    ofAll.outputs = {decoding::Output::parse("wav"), decoding::Output::parse("y4m")};
    EXPECT_EQ(InputSpec::parse("a").over(ofAll).outputs.size(), 2U);
    EXPECT_FALSE(InputSpec::parse("a#{paced}").hasOutputs());
    const InputSpec input = InputSpec::parse("a#{output=png@2:shots&output=raw}");
    EXPECT_TRUE(input.hasOutputs());
    const std::vector<decoding::Output> outputs = input.over(ofAll).outputs;
    ASSERT_EQ(outputs.size(), 2U);
    EXPECT_EQ(outputs[0].directory, "shots");
    EXPECT_EQ(outputs[1].kind, decoding::Output::Kind::Raw);
}

TEST(InputSpec, TakesNoOtherSignsInNamesForOptions)
{
    for (const char *const text :
         {"clip#1.mp4", "a{b}", "#", "a#b{}", "http://host/a.mp4#part", "lavfi:color=c=#ff0000", "clip#{x.mp4"})
        EXPECT_EQ(InputSpec::parse(text).url, text);
    EXPECT_EQ(InputSpec::parse("clip#{paced}#{}").url, "clip#{paced}");
    EXPECT_THAT(InputSpec::parse("clip#{paced}#{}").settings, ElementsAre());
}

TEST(InputSpec, NamesTheCulpritAmongItsOptions)
{
    EXPECT_EQ(specError("rtsp://keeper:sesame@10.0.0.5/1#{stal=2}"),
              "rtsp://***@10.0.0.5/1: there is no option \"stal\" of an input; the nearest is \"stall\"");
    EXPECT_THAT(specError("udp://:5#{localadr=127.0.0.1}"), HasSubstr("the nearest is \"localaddr\""));
    EXPECT_THAT(specError("a#{max_latency=5}"), HasSubstr("the nearest is \"max-latency\""));
    EXPECT_EQ(specError("a#{=5}"), "a: a word is missing before \"=5\"; it is WORD=VALUE&WORD=VALUE");
    EXPECT_THAT(specError("a#{streams=subtitles}"), HasSubstr("a: streams: takes video, audio or both"));
    EXPECT_THAT(specError("a#{references=everywhere}"), HasSubstr("a: references: takes beside or anywhere"));
    EXPECT_TRUE(InputSpec::parse("a#{references=anywhere}").over({}).mayNameAnything);
    EXPECT_THAT(specError("a#{paced=perhaps}"), HasSubstr("a: paced: takes yes or no"));
    EXPECT_THAT(specError("a#{output=mkv}"), HasSubstr("a: output: output \"mkv\": there is no such kind"));
    EXPECT_THAT(specError("a#{output=wav&output=wav:.}"), HasSubstr("is the same output as another"));
    EXPECT_THAT(specError("a#{output=y4m&streams=audio}"), HasSubstr("a: y4m takes no audio"));
    EXPECT_THAT(specError("a#{user_agent=100%}"), HasSubstr("a: user_agent: two hexadecimal digits belong behind"));
    EXPECT_THAT(specError("rtsp://10.0.0.5/1#{stall=2"), HasSubstr("do not end with \"}\""));
    EXPECT_EQ(specError("v4l2:/dev/video0#{video_size=1280x720}"), "");
    EXPECT_EQ(specError("http://host/a.mp4#{reconnect=1&user_agent=x&probesize=5000}"), "");
}

TEST(InputSpec, CompletesThePathOfAFileThatIsThere)
{
    const std::string here = (std::filesystem::current_path() / "").string();
    EXPECT_EQ(InputSpec::completed("."), here);
    EXPECT_EQ(InputSpec::completed(".#{paced}"), here + "#{paced}");
    EXPECT_EQ(InputSpec::completed("hls:.#{paced}"), "hls:" + here + "#{paced}");
    EXPECT_EQ(InputSpec::completed("is-not-there.mp4#{paced}"), "is-not-there.mp4#{paced}");
    EXPECT_EQ(InputSpec::completed("rtsp://10.0.0.5/1"), "rtsp://10.0.0.5/1");
}
