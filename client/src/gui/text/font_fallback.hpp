#pragma once
// Faces for the characters the desktop's own fonts lack (Devanagari, Tamil, Thai, Georgian, Ethiopic
// and the other scripts DejaVu and Noto CJK leave out), found through fontconfig among the fonts
// installed: in fontconfig's own order for sans-serif text, kept to the faces that add characters to
// those before them. Read-only once made, so the UI thread and the atlas builder share it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrion::gui {

struct FallbackFace {
    std::string file;
    int index = 0;   // the face within a collection
};

class FallbackFonts {
public:
    // The installed fonts as fontconfig lists them; none where it has no configuration or fonts.
    static std::shared_ptr<const FallbackFonts> find_installed();
    // None: for tests and for a machine without fontconfig.
    FallbackFonts();
    FallbackFonts(const FallbackFonts&) = delete;
    FallbackFonts& operator=(const FallbackFonts&) = delete;
    ~FallbackFonts();

    bool has(char32_t character) const;
    // The first face in the order that has `character`, as an index of `faces()`.
    std::optional<std::size_t> face_for(char32_t character) const;
    const std::vector<FallbackFace>& faces() const { return faces_; }

private:
    struct Coverage;
    std::vector<FallbackFace> faces_;
    std::unique_ptr<Coverage> coverage_;
};

}  // namespace kestrion::gui
