// The picture front against files written by Pillow (pictures/make_pictures.py) and Pillow's own
// decoding of each: every format and its variants, the size bounds, and damaged, cut-off, oversize and
// foreign inputs.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gui/desktop/picture/picture.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

// Built from the source directory given at compile time, so the files are found whatever directory
// the tests run from.
const std::filesystem::path pictures = std::filesystem::path(KESTRION_SOURCE_DIR_PATH) / "tests/unit/gui_live/pictures";

// Binary mode and the stream-buffer iterator keep every byte as stored, with no newline
// translation or skipped white space. A file that cannot be opened records a failure but does not
// stop the test: the caller gets empty bytes.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Turns the result into one string, so that a file which decodes by mistake shows up as "decoded"
// against the expected reason. An exception of a type other than Error is not caught here and
// fails the test by itself.
std::string outermost_error(const Bytes& bytes) {
    try {
        (void)decode_picture(bytes);
    } catch (const Error& error) {
        return error.what();
    }
    return "decoded";
}

// A uniform entry gives one pixel, repeated over the decoded size, so a wrong width or height is
// caught by the caller's own checks and not by this size comparison.
void expect_pixels(const nlohmann::json& entry, const DecodedPicture& picture) {
    const int tolerance = entry["tolerance"];
    Bytes expected;
    if (entry.contains("uniform")) {
        const std::vector<std::uint8_t> pixel = entry["uniform"];
        for (std::size_t i = 0; i < picture.width * picture.height; ++i) expected.insert(expected.end(), pixel.begin(), pixel.end());
    } else {
        expected = read_file(pictures / entry["rgba"].get<std::string>());
    }
    ASSERT_EQ(picture.rgba.size(), expected.size());
    std::size_t worst_at = 0;
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The alpha byte of the pixel that byte i belongs to: for i = 6 it is 6 - 2 + 3 = 7.
        const std::size_t alpha = i - i % 4 + 3;
        // Where both sides are fully transparent, their colour bytes may differ freely; the alpha
        // byte itself is still compared.
        if (expected[alpha] == 0 && picture.rgba[alpha] == 0 && i != alpha) continue;   // colour of nothing
        const int difference = std::abs(int(picture.rgba[i]) - int(expected[i]));
        // Only the first of the largest differences is kept, so a bad picture gives one message
        // and not one for each byte.
        if (difference > worst) {
            worst = difference;
            worst_at = i;
        }
    }
    EXPECT_LE(worst, tolerance) << "byte " << worst_at << " (pixel " << worst_at / 4 << ", channel " << worst_at % 4
                                << ") differs by " << worst;
}

TEST(PictureDecode, TableOfFilesMadeByPillow) {
    std::ifstream in(pictures / "cases.json");
    const nlohmann::json cases = nlohmann::json::parse(in);
    // An almost empty table would let the loop below pass while checking next to nothing.
    ASSERT_GT(cases.size(), 30u);
    for (const auto& entry : cases) {
        const std::string name = entry["file"];
        SCOPED_TRACE(name);
        const Bytes bytes = read_file(pictures / name);
        if (entry["expect"] == "ok") {
            DecodedPicture picture;
            // A throw here ends the whole test, so the rows after it are not run.
            ASSERT_NO_THROW(picture = decode_picture(bytes));
            EXPECT_EQ(picture.width, entry["width"].get<std::size_t>());
            EXPECT_EQ(picture.height, entry["height"].get<std::size_t>());
            expect_pixels(entry, picture);
        } else {
            EXPECT_EQ(outermost_error(bytes), entry["reason"].get<std::string>());
        }
    }
}

TEST(PictureDecode, SniffsByMagicBytesOnly) {
    using namespace std::string_literals;   // the RIFF headers hold NULs
    struct Case {
        std::string bytes;
        std::optional<PictureFormat> format;
    };
    // Complete signatures stand beside near misses: one byte short, another version digit, the
    // wrong case, or WEBV where WEBP belongs.
    const Case cases[] = {
        {"\x89PNG\r\n\x1a\n"s, PictureFormat::png},
        {"\x89PNG\r\n\x1a"s, std::nullopt},
        {"\xff\xd8\xff\xe0"s, PictureFormat::jpeg},
        {"\xff\xd8"s, std::nullopt},
        {"GIF87a"s, PictureFormat::gif},
        {"GIF89a"s, PictureFormat::gif},
        {"GIF88a"s, std::nullopt},
        {"gif89a"s, std::nullopt},
        {"RIFF\0\0\0\0WEBP"s, PictureFormat::webp},
        {"RIFF\0\0\0\0WEBVP8"s, std::nullopt},
        {"RIFF\0\0\0\0WEB"s, std::nullopt},
        {""s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniff_picture_format(as_bytes(c.bytes)), c.format) << c.bytes;
    }
}

TEST(PictureDecode, CauseNamesTheLibrarysReason) {
    const Bytes bytes = read_file(pictures / "truncated.png");
    try {
        (void)decode_picture(bytes);
        FAIL() << "decoded a cut-off file";
    } catch (const Error& error) {
        const auto chain = error_chain(error);
        // Ends the test before the indexing below if the cause is absent. The cause's wording
        // belongs to the library, so it only has to be non-empty.
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0], "invalid PNG image");
        EXPECT_FALSE(chain[1].empty());
    }
}

}  // namespace
}  // namespace kestrion::gui
