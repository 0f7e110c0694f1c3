// Frame layouts by name: the names the tool prints, and the other names ffmpeg gives the same
// bytes.
#include <gtest/gtest.h>
#include <string>

#include "format.h"

// Each name reads as its layout and depth, and the name printed for that layout reads back the
// same; ffmpeg's full-range 8-bit names (yuvj...) and, on this little-endian system, its
// native-endian names without "le" are the same formats, at every depth and layout that the
// little-endian names have.
TEST(PixFmtNames, NamesAndAliases)
{
    int accepted = 0;
    for (const char* name : PIX_FMT_NAMES) {
        Chroma chroma{};
        int32_t depth = 0;
        ASSERT_TRUE(parse_pix_fmt(name, chroma, depth)) << name;
        EXPECT_STREQ(pix_fmt_name(chroma, depth), name);
        // The name says the layout and the depth: "yuv4CCp" and the bits before "le".
        const std::string text = name;
        EXPECT_EQ(chroma, text.compare(0, 6, "yuv420") == 0   ? Chroma::yuv420
                          : text.compare(0, 6, "yuv422") == 0 ? Chroma::yuv422
                                                              : Chroma::yuv444)
            << name;
        EXPECT_EQ(depth, text.size() == 7 ? 8 : std::stoi(text.substr(7))) << name;
        std::string alias = name;
        if (depth == 8)
            alias.insert(3, "j");
        else
            alias.resize(alias.size() - 2);
        Chroma alias_chroma{};
        int32_t alias_depth = 0;
        ASSERT_TRUE(parse_pix_fmt(alias, alias_chroma, alias_depth)) << alias;
        EXPECT_EQ(alias_chroma, chroma) << alias;
        EXPECT_EQ(alias_depth, depth) << alias;
        accepted++;
    }
    EXPECT_EQ(accepted, 18);
}

// Names near the accepted ones are refused: another depth or layout, big-endian, a suffix cut
// or grown, a full-range name above 8 bits, upper case, an empty name.
TEST(PixFmtNames, NearMisses)
{
    for (const char* name :
         {"", "yuv420", "yuv420p8", "yuv420p11", "yuv420p1", "yuv420p10l", "yuv420p10lee",
          "yuv420p10be", "yuv420ple", "yuvj420p10", "yuvj420p10le", "yuvj411p", "yuvj", "yuv411p",
          "yuv440p", "yuv420p9l", "yuv420p100", "YUV420P", "yuvJ420p", "yuv444p16be", "yuv444p17",
          "yuv420p10le ", " yuv420p", "yuv420pj",
          // An 8-bit name less two characters is no native-endian name of anything.
          "yuv42", "yuv44", "yuvj42"}) {
        Chroma chroma{};
        int32_t depth = 0;
        EXPECT_FALSE(parse_pix_fmt(name, chroma, depth)) << "'" << name << "'";
    }
}
