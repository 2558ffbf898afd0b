// The Windows window (src/app/win32window/FormLayout.cpp) draws the form of
// Form_FTP_Client.ui: a change to one that the other lacks is told here.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/win32window/FormLayout.h"
#include "window_fixtures.h"

namespace {

// Turns a table id into the object name used in the .ui file: EditId + 3 gives "Edit3". The ranges
// rely on EditId < LabelId < Button1Id, and the bases themselves name no control.
QString QtName(int id) {
    if (id > EditId && id < LabelId) return QStringLiteral("Edit%1").arg(id - EditId);
    if (id > LabelId && id < Button1Id) return QStringLiteral("Label%1").arg(id - LabelId);
    switch (id) {
    case Button1Id: return QStringLiteral("Button1");
    case StatusId: return QStringLiteral("lb_st");
    case ProgressId: return QStringLiteral("lb_progress");
    case WaitingId: return QStringLiteral("lb_waiting");
    }
    // An id outside the ranges and cases gets an empty name, so a new kind of control needs its
    // case here.
    return {};
}

QString TextOf(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (const auto* button = qobject_cast<const QPushButton*>(control)) return button->text();
    return {};
}

using Win32Layout = FormFixture;

TEST_F(Win32Layout, IsTheFormOfTheUiFile) {
    // isVisible() is true only when the window is shown too, so this has to precede the loop.
    form->show();
    EXPECT_EQ(form->size(), QSize(FormWidth, FormHeight));
    EXPECT_EQ(form->windowTitle(), FormCaption);
    // The loop proves that each table entry is in the form; the count compared after it proves the
    // reverse.
    int controls = 0;
    for (const TControlSpec& spec : FormControls()) {
        const QString name = QtName(spec.Id);
        QWidget* control = form->FindControl(name);
        ASSERT_NE(control, nullptr) << spec.Id;
        // Applies the style sheet now, so that the font read below has its final pixel size.
        control->ensurePolished();
        const TDesignBox& box = spec.Box;
        EXPECT_EQ(control->geometry(), QRect(box.Left, box.Top, box.Width, box.Height)) << name.toStdString();
        EXPECT_EQ(control->font().pixelSize(), spec.FontPixels) << name.toStdString();
        EXPECT_EQ(control->isVisible(), spec.Visible) << name.toStdString();
        EXPECT_EQ(TextOf(control), QString::fromUtf8(spec.Text)) << name.toStdString();
        // Only labels have word wrap, so Wraps is not compared for edit boxes and buttons.
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            EXPECT_EQ(label->wordWrap(), spec.Wraps) << name.toStdString();
        }
        ++controls;
    }
    // Every label, edit box and button of the .ui is in the table.
    EXPECT_EQ(controls,
              static_cast<int>(form->findChildren<QLabel*>().size() + form->findChildren<QLineEdit*>().size() +
                               form->findChildren<QPushButton*>().size()));
}

}   // namespace
