#include "app/win32window/FormFonts.h"

#include "app/win32window/FormLayout.h"

namespace {

// In the order they are preferred; SimSun answers to both of its names.
constexpr const wchar_t* Faces[] = {L"宋体", L"SimSun", L"NSimSun", L"新宋体", L"Microsoft YaHei", L"微软雅黑"};

int CALLBACK CountFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool Installed(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, CountFace, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

}   // namespace

std::wstring FormFace() {
    for (const wchar_t* face : Faces)
        if (Installed(face)) return face;
    return Faces[0];   // the font mapper's choice then
}

TFormFonts::~TFormFonts() {
    for (const auto& [pixels, font] : fonts_) DeleteObject(font);
}

HFONT TFormFonts::At(int pixels) {
    const auto known = fonts_.find(pixels);
    if (known != fonts_.end()) return known->second;
    // A negative height is the characters' own height, as the form's pixel sizes are.
    const HFONT font = CreateFontW(-Scaled(pixels, static_cast<int>(dpi_)), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, face_.c_str());
    fonts_.emplace(pixels, font);
    return font;
}
