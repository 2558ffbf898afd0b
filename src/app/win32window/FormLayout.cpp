#include "app/win32window/FormLayout.h"

#include <algorithm>

namespace {

// A screen too low even for that shows the form's lower part below its edge.
constexpr int SmallestFieldsHeight = 80;   // two rows of fields

using K = TControlKind;
constexpr TControlSpec Field(int n, TDesignBox box, int fontPixels = 19, const char* text = "") {
    return {K::Edit, EditId + n, box, fontPixels, text};
}

constexpr TControlSpec Label(int n, TDesignBox box, const char* caption, int fontPixels = 19) {
    return {K::Label, LabelId + n, box, fontPixels, caption};
}

// Edit5 is the patent name; Label2 is the record's key of field 2, hidden,
// and Label28 shows in its place; Label25, 26, 27 and 29 are the asterisks
// of fields 3, 5, 2 and 4. Label20 is 114 pixels wide as in the Qt window
// (its caption needs them).
constexpr TControlSpec Controls[] = {
    {K::Button, Button1Id, {708, 595, 281, 89}, 29, "上传"},
    Field(1, {220, 118, 305, 27}, 19, "Norvane"),
    Field(2, {220, 156, 305, 27}),
    Field(3, {220, 199, 305, 22}, 14),
    Field(4, {220, 240, 305, 27}),
    Field(5, {220, 280, 305, 27}),
    Field(6, {220, 322, 305, 27}),
    Field(7, {220, 363, 305, 27}),
    Field(8, {220, 404, 305, 27}),
    Field(9, {220, 444, 305, 27}),
    Field(10, {220, 485, 305, 27}),
    Field(11, {220, 526, 305, 27}),
    Field(12, {686, 116, 305, 27}),
    Field(13, {686, 159, 305, 27}),
    Field(14, {686, 200, 305, 27}),
    Field(15, {686, 240, 305, 27}),
    Field(16, {686, 281, 305, 27}),
    Field(17, {686, 319, 305, 27}),
    Field(18, {686, 360, 305, 27}),
    Field(19, {686, 401, 305, 27}),
    Field(20, {686, 442, 305, 27}),
    Field(21, {686, 482, 305, 27}),
    Field(22, {686, 523, 305, 27}),
    Label(1, {123, 125, 76, 19}, "专利权人"),
    {K::Label, LabelId + 2, {67, 162, 133, 19}, 19, "发明人所在单位", false},
    Label(3, {141, 206, 57, 19}, "发明人"),
    Label(4, {122, 244, 76, 19}, "专利类型"),
    {K::Label, LabelId + 5, {83, 274, 137, 46}, 19, "专利名称\\软件著作权名称", true, true},
    Label(6, {119, 330, 76, 19}, "申请时间"),
    Label(7, {120, 372, 76, 19}, "法律状态"),
    Label(8, {120, 412, 76, 19}, "授权时间"),
    Label(9, {138, 452, 57, 19}, "专利号"),
    Label(10, {139, 493, 57, 19}, "公开日"),
    Label(11, {152, 534, 38, 19}, "备注"),
    Label(12, {600, 127, 57, 19}, "申请费"),
    Label(13, {616, 166, 38, 19}, "文印"),
    Label(14, {572, 207, 95, 19}, "实质审查费"),
    Label(15, {618, 248, 38, 19}, "年费"),
    Label(16, {572, 288, 95, 19}, "专利登记费"),
    Label(17, {576, 329, 95, 19}, "证书印花税"),
    Label(18, {604, 370, 57, 19}, "代理费"),
    Label(19, {602, 410, 48, 19}, "备注1"),
    Label(20, {572, 451, 114, 19}, "Ostrel市补贴"),
    Label(21, {602, 491, 48, 19}, "备注2"),
    Label(22, {602, 532, 48, 19}, "备注3"),
    Label(28, {65, 162, 133, 19}, "发明人所在院系"),
    Label(25, {204, 203, 10, 20}, "*", 20),
    Label(26, {205, 287, 10, 20}, "*", 20),
    Label(27, {204, 163, 10, 20}, "*", 20),
    Label(29, {204, 243, 10, 20}, "*", 20),
    Label(23, {264, 40, 685, 35}, "Norvane科研处 Kestrovav1.2", 35),
    Label(24, {868, 90, 102, 12}, "Varga 2026-12-22", FormFontPixels),
    {K::Label, StatusId, {460, 590, 176, 16}, 16, "正在上传，请稍后......", false},
    {K::Label, ProgressId, {460, 608, 240, 92}, 16, ""},
    {K::Label, WaitingId, {40, 700, 640, 24}, 16, ""},
};

}   // namespace

std::span<const TControlSpec> FormControls() { return Controls; }

const TControlSpec* FindControl(int id) {
    for (const TControlSpec& control : Controls)
        if (control.Id == id) return &control;
    return nullptr;
}

int Scaled(int pixels, int dpi) { return (pixels * dpi + 48) / 96; }

TFormFit FitForm(int dpi, int workWidth, int workHeight, TFrame frame, int scrollBarWidth) {
    TFormFit fit{dpi, 0, 0, 0, false};
    const int roomWidth = workWidth - frame.Width;
    if (Scaled(FormWidth, dpi) > roomWidth) fit.Dpi = std::max(SmallestFitDpi, roomWidth * 96 / FormWidth);
    fit.ClientWidth = Scaled(FormWidth, fit.Dpi);
    fit.ClientHeight = Scaled(FormHeight, fit.Dpi);
    fit.FieldsHeight = Scaled(StripTop, fit.Dpi);
    const int roomHeight = workHeight - frame.Height;
    if (fit.ClientHeight <= roomHeight) return fit;
    fit.Scrolls = true;
    fit.FieldsHeight =
        std::max(Scaled(SmallestFieldsHeight, fit.Dpi), fit.FieldsHeight - (fit.ClientHeight - roomHeight));
    fit.ClientHeight = fit.FieldsHeight + Scaled(FormHeight - StripTop, fit.Dpi);
    fit.ClientWidth += scrollBarWidth;
    return fit;
}
