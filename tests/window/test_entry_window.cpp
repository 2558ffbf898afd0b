// The entry window as the operator first sees it.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>

#include "window_fixtures.h"
#include "app/form/FieldInput.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"

using EntryWindow = FormFixture;

// Equal minimum and maximum sizes are what stop the window being resized. The centre is compared
// with the available geometry, the screen less its panels and docks, and not with the whole
// screen.
TEST_F(EntryWindow, IsAFixedDialogOfItsClientSizeCentredOnTheScreen) {
    EXPECT_EQ(form->windowTitle(), "TovrenzaV1.2");
    EXPECT_EQ(form->size(), QSize(1028, 746));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(185, 209, 234));
}

TEST_F(EntryWindow, ShowsTheDepartmentCaptionInPlaceOfTheHiddenRecordKey) {
    // isVisible() is true only when the ancestors are shown as well. Without this call the checks
    // for hidden labels would pass for the wrong reason and those for visible ones would fail.
    form->show();
    EXPECT_FALSE(Label("Label2")->isVisible());
    EXPECT_EQ(Label("Label2")->text(), "发明人所在单位");
    EXPECT_TRUE(Label("Label28")->isVisible());
    EXPECT_EQ(Label("Label28")->text(), "发明人所在院系");
    EXPECT_EQ(Label("Label28")->geometry(), QRect(65, 162, 133, 19));
    EXPECT_FALSE(Label("lb_st")->isVisible());
    EXPECT_EQ(Label("lb_st")->text(), "正在上传，请稍后......");
    for (const char* asterisk : {"Label25", "Label26", "Label27", "Label29"}) {
        EXPECT_TRUE(Label(asterisk)->isVisible()) << asterisk;
        EXPECT_EQ(Label(asterisk)->text(), "*") << asterisk;
    }
    EXPECT_EQ(Label("Label23")->text(), "Norvane科研处 Kestrovav1.2");
    EXPECT_EQ(Button()->text(), "上传");
}

TEST_F(EntryWindow, StartsWithOnlyThePatenteeFilledIn) {
    EXPECT_EQ(Edit(1)->text(), "Norvane");
    for (int n = 2; n <= 22; ++n) EXPECT_TRUE(Edit(n)->text().isEmpty()) << "Edit" << n;
    // The input method of the Chinese fields is named; the others type Latin.
    for (int n = 1; n <= 22; ++n) {
        // The expected name is derived from FieldInputMethod(), so this holds the edit's property
        // and that function together; it doesn't pin which fields are pinyin.
        const bool pinyin = FieldInputMethod(n) == TFieldInputMethod::Pinyin;
        EXPECT_EQ(Edit(n)->property("imeName").toString(), pinyin ? "中文(简体) - 搜狗拼音输入法" : "") << "Edit" << n;
    }
}

TEST_F(EntryWindow, FindsControlsByNameWhateverTheLetterCase) {
    EXPECT_EQ(form->FindControl("edit7"), form->FindControl("Edit7"));
    EXPECT_EQ(form->FindControl("EDIT7")->objectName(), "Edit7");
    EXPECT_EQ(form->FindControl("LB_ST"), Label("lb_st"));
    // One past the last field: an unknown name gives null, so a caller has to check before using
    // the result.
    EXPECT_EQ(form->FindControl("Edit23"), nullptr);
    // Captions are read as bytes of the code page.
    EXPECT_EQ(form->ControlText("label1"), Utf8ToAnsi("专利权人", "test"));
    // The same caption spelled out as bytes, two for each of its four characters, so the check
    // doesn't rest on Utf8ToAnsi() alone.
    EXPECT_EQ(form->ControlText("label1"), "\xD7\xA8\xC0\xFB\xC8\xA8\xC8\xCB");
}

TEST_F(EntryWindow, TabsFromTheButtonThroughTheFieldsInOrder) {
    std::vector<QString> order;
    QWidget* control = Button();
    // The focus chain is a ring, so the walk ends when it comes back to the button. It also holds
    // widgets that Tab skips, such as labels, hence the test of the focus policy.
    do {
        if (control->focusPolicy() & Qt::TabFocus) order.push_back(control->objectName());
        control = control->nextInFocusChain();
    } while (control != Button());
    // The button and 22 fields. The assertion stops the test here on a shorter list, since
    // order[n] below would read past its end. With the button at index 0, Edit n stands at index
    // n.
    ASSERT_EQ(order.size(), 23u);
    EXPECT_EQ(order[0], "Button1");
    for (int n = 1; n <= 22; ++n) EXPECT_EQ(order[n], QStringLiteral("Edit%1").arg(n));
}

TEST_F(EntryWindow, StartsWithTheFocusOnTheButton) {
    form->show();
    form->activateWindow();
    EXPECT_EQ(form->focusWidget(), Button());
}

// As on any desktop, and as Space does.
TEST_F(EntryWindow, ReturnAndEnterPressTheFocusedButton) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(Button(), &press);
    }
    // One box for each key. The patent name is still empty, so each press ends at that check.
    ASSERT_EQ(toolkit.boxes.size(), 2u);
    EXPECT_EQ(toolkit.boxes[1].message, "必须输入专利名称。");
}

// Face and pixel size of the controls whose font differs from the rest.
TEST_F(EntryWindow, UsesTheSongFaceAtTheDesignedPixelSizes) {
    const struct {
        const char* name;
        int pixels;
    } cases[] = {{"Label1", 19},  {"Label5", 19}, {"Edit1", 19},   {"Edit3", 14},  {"Label25", 20},
                 {"Label23", 35}, {"lb_st", 16},  {"Button1", 29}, {"Label24", 12}};
    // Qt polishes a widget just before it is first shown. This form never is, so it is done by
    // hand here and for each control before the font is read.
    form->ensurePolished();
    for (const auto& c : cases) {
        QWidget* control = form->FindControl(c.name);
        control->ensurePolished();
        EXPECT_EQ(control->font().family(), "宋体") << c.name;
        EXPECT_EQ(control->font().pixelSize(), c.pixels) << c.name;
    }
    EXPECT_TRUE(Label("Label5")->wordWrap());
}

TEST_F(EntryWindow, SetsTheProcessDateAndTimeFormats) {
    const TFormatSettings& formats = FormatSettings();
    // Single-digit month, day, hour, minute and second show that the formats pad with zeros.
    const TDateTime moment = EncodeDate(2026, 3, 4) + EncodeTime(7, 5, 9, 0);
    EXPECT_EQ(FormatDateTime(formats.ShortDateFormat, moment), "2026-03-04");
    EXPECT_EQ(FormatDateTime(formats.ShortTimeFormat, moment), "07:05:09");
    EXPECT_EQ(formats.DateSeparator, '-');
    EXPECT_EQ(formats.TimeSeparator, ':');
}

// On a screen too small for the form (a laptop at scale 2, say) the form is
// drawn smaller, its layout kept, so that the button, the status and the
// count are on the screen; its smallest text stays readable on the screen.
TEST_F(EntryWindow, IsDrawnSmallerOnAScreenTooSmallForIt) {
    const struct {
        QSize screen;   // in the screen's own pixels
        qreal scale;
    } cases[] = {{{1920, 1080}, 1}, {{1920, 1080}, 1.5}, {{1920, 1080}, 2},
                 {{1366, 768}, 1},  {{1366, 768}, 1.5},  {{1366, 768}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height()) + " at " +
                     std::to_string(c.scale));
        // A new form for each case, so that no case starts from the size the one before it left.
        CreateForm();
        // From the screen's own pixels to the units Qt lays out in: 1920x1080 at scale 2 leaves
        // 960x540, too small for 1028x746, while at scale 1.5 it leaves 1280x720, where only the
        // height is short.
        const QSize available = (QSizeF(c.screen) / c.scale).toSize();
        form->FitIntoScreen(available, c.scale);
        // Shrinking alone must do here. It also means the controls still sit directly in the form,
        // which the comparison of their geometry with form->rect() needs.
        EXPECT_EQ(form->findChild<QScrollArea*>(), nullptr);
        EXPECT_LE(form->width(), available.width());
        EXPECT_LE(form->height(), available.height());
        for (const char* name : {"Button1", "lb_st", "lb_progress", "lb_waiting", "Edit22", "Label24"})
            EXPECT_TRUE(form->rect().contains(form->FindControl(name)->geometry())) << name;
        Edit(3)->ensurePolished();
        // Layout units times scale gives pixels on the screen. For 1366x768 at 2 the height
        // shrinks from 746 to 384, taking the 14 pixel font to about 7, which is still about 14 on
        // the screen.
        EXPECT_GE(Edit(3)->font().pixelSize() * c.scale, 12);
    }
    CreateForm();
    form->FitIntoScreen(QSize(1920, 1080), 1);
    EXPECT_EQ(form->size(), QSize(1028, 746)) << "nothing changes where the form fits";
    EXPECT_EQ(Button()->geometry(), QRect(708, 595, 281, 89));
}

// Where even the smallest readable form does not fit, it scrolls inside a
// window the screen can hold.
TEST_F(EntryWindow, ScrollsWhereEvenTheSmallestReadableFormDoesNotFit) {
    // Fitting 746 into 480 would take the 14 pixel font of Edit3 to about 9. Held at 12, the form
    // is still about 640 high and 880 wide, too large both ways, so it has to scroll.
    form->FitIntoScreen(QSize(800, 480), 1);
    const auto* scroll = form->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(form->width(), 800);
    EXPECT_LE(form->height(), 480);
    EXPECT_GT(scroll->widget()->height(), 480);
    // The controls now belong to the scrolled widget, so their positions are relative to it and no
    // longer to the form.
    EXPECT_EQ(Button()->parentWidget(), scroll->widget());
    EXPECT_EQ(scroll->widget()->palette().color(QPalette::Window), QColor(185, 209, 234)) << "the form's colours";
    Edit(3)->ensurePolished();
    EXPECT_EQ(Edit(3)->font().pixelSize(), 12);
    // Qt hides a widget that changes its parent, so the move must neither reveal the hidden status
    // label nor lose the visible caption.
    form->show();
    EXPECT_FALSE(Label("lb_st")->isVisible());
    EXPECT_TRUE(Label("Label28")->isVisible());
    EXPECT_EQ(Edit(5), form->FindControl("edit5")) << "controls are found as before";
}
