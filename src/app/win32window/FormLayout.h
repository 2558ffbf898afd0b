#pragma once
// The entry form as the Win32 window lays it out, the same as the Qt window's
// Form_FTP_Client.ui: every control's box in client pixels at 96 dots per
// inch, its font's pixel height and its text (UTF-8), and how the form is
// scaled and fitted to a screen. No system calls: the arithmetic is tested
// as a table.
#include <span>

enum class TControlKind { Label, Edit, Button };

struct TDesignBox {
    int Left, Top, Width, Height;
};

// Control ids: Edit N and Label N are EditId + N and LabelId + N.
inline constexpr int EditId = 100;
inline constexpr int LabelId = 200;
inline constexpr int Button1Id = 300;
inline constexpr int StatusId = 301;     // lb_st
inline constexpr int ProgressId = 302;   // lb_progress, the step of the upload under way
inline constexpr int WaitingId = 303;    // lb_waiting, the records that wait

struct TControlSpec {
    TControlKind Kind;
    int Id;
    TDesignBox Box;
    int FontPixels;
    const char* Text;
    bool Visible = true;
    bool Wraps = false;   // a label whose caption wraps within its box
};

// Every control in the order it is made, which is the tab order: Button1,
// then Edit1 to Edit22, then the labels.
std::span<const TControlSpec> FormControls();
const TControlSpec* FindControl(int id);

inline constexpr int FormWidth = 1028;   // client pixels at 96 dots per inch
inline constexpr int FormHeight = 746;
inline constexpr int FormFontPixels = 12;
inline constexpr char FormCaption[] = "TovrenzaV1.2";
// Above this line the fields, which scroll when the form is taller than the
// screen; below it the button and the status lines, which always show.
inline constexpr int StripTop = 586;
// The smallest scale the form is drawn at to fit a narrow screen, in dots
// per inch: the 12-pixel credit line keeps 10 pixels, the captions 16.
inline constexpr int SmallestFitDpi = 80;

// `pixels` at 96 dots per inch, at `dpi`.
int Scaled(int pixels, int dpi);

// What a window frame adds around the client area, at the window's DPI.
struct TFrame {
    int Width, Height;
};

struct TFormFit {
    int Dpi;           // the scale the form is drawn at
    int ClientWidth;   // with room for the scroll bar when the fields scroll
    int ClientHeight;
    int FieldsHeight;   // the scrolling part's height: all of it above StripTop unless it scrolls
    bool Scrolls;
};

// The form on a screen whose work area is `workWidth` x `workHeight` at
// `dpi`: the monitor's scale, less when the form would be wider than the
// work area (not below SmallestFitDpi); the fields scroll when it would be
// taller, the strip below them staying whole.
TFormFit FitForm(int dpi, int workWidth, int workHeight, TFrame frame, int scrollBarWidth);
