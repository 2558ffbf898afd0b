// The Win32 window's layout table and how the form is fitted to a screen.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "app/form/FormView.h"
#include "app/win32window/FormLayout.h"

namespace {

// The tab order is the order the controls are made: Button1, then the fields in their order.
TEST(FormLayout, MakesButton1FirstThenTheFieldsInOrder) {
    // Button1 takes index 0, so a field's number is also its index in the table.
    const auto controls = FormControls();
    // Strictly greater, because the loop below reads controls[FieldCount] and Button1 takes up one
    // place.
    ASSERT_GT(controls.size(), static_cast<size_t>(FieldCount));
    EXPECT_EQ(controls[0].Id, Button1Id);
    for (int n = 1; n <= FieldCount; ++n) EXPECT_EQ(controls[n].Id, EditId + n) << n;
    for (int n = 1; n <= 29; ++n) EXPECT_NE(FindControl(LabelId + n), nullptr) << "Label" << n;
    EXPECT_FALSE(FindControl(LabelId + 2)->Visible);   // the record's key, Label28 shown instead
    EXPECT_FALSE(FindControl(StatusId)->Visible);
    EXPECT_STREQ(FindControl(EditId + 1)->Text, "Norvane");
}

// A half goes up: 19 at 144 DPI is 19 * 144 / 96 = 28.5, so 29. At 96 DPI a length stays as it is.
TEST(FormLayout, ScalesToTheNearestPixel) {
    EXPECT_EQ(Scaled(19, 96), 19);
    EXPECT_EQ(Scaled(19, 144), 29);   // 28.5
    EXPECT_EQ(Scaled(1028, 120), 1285);
    EXPECT_EQ(Scaled(746, 192), 1492);
}

struct TFitCase {
    const char* Screen;
    // The work area includes the window's frame: a height of 1080 less the frame's 30 leaves a
    // client height of 1050.
    int Dpi, WorkWidth, WorkHeight;
    // ClientWidth includes the scroll bar when the fields scroll, as in 1542 + 17.
    int FitDpi, ClientWidth, ClientHeight, FieldsHeight;
    bool Scrolls;
};

// A frame of 8 x 30 and a scroll bar of 17 pixels, whatever the DPI.
constexpr TFitCase FitCases[] = {
    {"1920 x 1080 at 1", 96, 1920, 1080, 96, 1028, 746, 586, false},
    {"exactly the form and its frame", 96, 1036, 776, 96, 1028, 746, 586, false},
    {"1920 x 1080 at 1.5: the fields scroll", 144, 1920, 1080, 144, 1542 + 17, 1050, 1050 - 240, true},
    {"1366 x 768 at 2: narrowed, then scrolled", 192, 1366, 768, 126, 1349 + 17, 738, 738 - 210, true},
    {"1024 x 768 at 1: a little narrower", 96, 1024, 768, 94, 1007, 730, 574, false},
    {"800 wide: never below the smallest scale", 96, 800, 1080, SmallestFitDpi, 857, 622, 488, false},
    {"too low even for two rows", 96, 1920, 200, 96, 1028 + 17, 80 + 160, 80, true},
};

// Found by GoogleTest through the argument's namespace; a failure then names the screen instead of
// dumping the struct's bytes.
void PrintTo(const TFitCase& c, std::ostream* out) { *out << c.Screen; }

class FormFit : public testing::TestWithParam<TFitCase> {};

TEST_P(FormFit, KeepsTheStripWholeAndScrollsTheFields) {
    const TFitCase& c = GetParam();
    const TFormFit fit = FitForm(c.Dpi, c.WorkWidth, c.WorkHeight, {8, 30}, 17);
    EXPECT_EQ(fit.Dpi, c.FitDpi);
    EXPECT_EQ(fit.ClientWidth, c.ClientWidth);
    EXPECT_EQ(fit.ClientHeight, c.ClientHeight);
    EXPECT_EQ(fit.FieldsHeight, c.FieldsHeight);
    EXPECT_EQ(fit.Scrolls, c.Scrolls);
    // Holds for the scrolling cases only. Otherwise the heights are rounded apart: at 94 DPI 730 -
    // 574 leaves 156, while a strip of 160 scales to 157.
    if (fit.Scrolls) {
        EXPECT_EQ(fit.ClientHeight - fit.FieldsHeight, Scaled(FormHeight - StripTop, fit.Dpi));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, FormFit, testing::ValuesIn(FitCases), [](const auto& info) {
    std::string name;
    // GoogleTest takes no spaces or punctuation in a test name, and names must differ: "1920 x
    // 1080 at 1" becomes "1920x1080at1".
    for (const char c : std::string(info.param.Screen))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
});

}   // namespace
