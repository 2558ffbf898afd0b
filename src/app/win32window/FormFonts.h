#pragma once
// Windows only: the form's fonts. Every caption is in 宋体 (SimSun); a
// system without it gets the first installed of the other Chinese faces, so
// that no caption is drawn in a face without Chinese characters.
#include <map>
#include <string>
#include <windows.h>

// The installed face the form uses.
std::wstring FormFace();

class TFormFonts {
public:
    TFormFonts(std::wstring face, UINT dpi) : face_(std::move(face)), dpi_(dpi) {}
    ~TFormFonts();
    TFormFonts(const TFormFonts&) = delete;
    TFormFonts& operator=(const TFormFonts&) = delete;

    // The face at `pixels` character height at 96 dots per inch, scaled to
    // the DPI; made on first use and kept as long as this set.
    HFONT At(int pixels);

private:
    std::wstring face_;
    UINT dpi_;
    std::map<int, HFONT> fonts_;
};
