// The box every message is shown in, as Qt draws it.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

#include "app/upload/FailureCause.h"
#include "window_fixtures.h"
#include "tls/IdTLSContext.h"

TEST(MessageBox, HasOneTitleAChineseOkAndTheIconOfItsKind) {
    const struct {
        TBoxIcon icon;
        QMessageBox::Icon qt;
    } cases[] = {{TBoxIcon::Information, QMessageBox::Information},
                 {TBoxIcon::Warning, QMessageBox::Warning},
                 {TBoxIcon::Critical, QMessageBox::Critical}};
    for (const auto& c : cases) {
        const auto box = BuildMessageBox(nullptr, c.icon, "上传失败。");
        EXPECT_EQ(box->windowTitle(), "系统提示");
        EXPECT_EQ(box->icon(), c.qt);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), "确定");
        box->ensurePolished();
        const auto* text = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(text, nullptr);
        text->ensurePolished();
        EXPECT_EQ(text->font().pixelSize(), 19) << "as large as the form's captions";
        EXPECT_EQ(box->text(), "上传失败。");
    }
}

// The name becomes the record file's, which the file system refuses; the
// box that says so still fits a 1280 x 900 screen, the name cut in its middle.
TEST_F(FormFixture, ABoxAboutAVeryLongNameFitsTheScreen) {
    UseSettings(UploadIni(ClosedPort(), records));
    const QString name = QString(5000, QChar(0x6570)) + QString(5000, QChar(0x636E));   // 数…据…
    Edit(5)->setText(name);
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    const QString& message = toolkit.boxes[0].message;
    EXPECT_TRUE(message.contains("文件名太长")) << message.left(200).toStdString();
    const auto box = BuildMessageBox(form.get(), toolkit.boxes[0].icon, message);
    box->show();   // Qt settles a box's wrapping and size as it shows it
    QCoreApplication::processEvents();
    EXPECT_LE(box->frameGeometry().width(), 1280);
    EXPECT_LE(box->frameGeometry().height(), 900);
    EXPECT_TRUE(box->text().contains("数数…据据")) << "cut in the middle, both ends kept";
    EXPECT_TRUE(box->text().contains("据ljk.txt"));
    box->close();
}

// The longest causes the program gives, a refused certificate's with what the
// administrator can do and the server's certificate, are shown whole, and
// still fit.
TEST(MessageBox, ARefusedCertificateIsExplainedInFull) {
    TUploadFacts facts;
    facts.Host = "files.research-office.example";
    facts.Port = 2121;
    facts.Secure = true;
    const TIdCertificateSummary server{"CN=files.research-office.example,O=Research Office,C=CN",
                                       "CN=Research Office Issuing CA 2026,O=Research Office,C=CN",
                                       "2026-03-01 00:00:00 UTC", "2027-03-01 00:00:00 UTC",
                                       "1f9cf7c7a1b3639ff3d9f42a7ee62afcee20cbce3ae74b8db918326f542dcfdc"};
    for (TIdCertificateProblem problem :
         {TIdCertificateProblem::NotTrusted, TIdCertificateProblem::WrongName, TIdCertificateProblem::NamesNoHost,
          TIdCertificateProblem::Expired, TIdCertificateProblem::FingerprintDiffers}) {
        const EIdTLSCertificateError error(problem, "Certificate check failed.", server);
        const QString message = QString::fromStdString(
            "服务器连接失败。\n\n" + FailureCause(error, facts) + "\n\n" +
            RecordKeptNote("/home/operator/.local/share/tovrenza/records/数据采集装置ljk.txt", true));
        SCOPED_TRACE(message.toStdString());
        const auto box = BuildMessageBox(nullptr, TBoxIcon::Warning, message);
        box->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(box->text() == message) << "cut to: " << box->text().toStdString();
        EXPECT_LE(box->frameGeometry().width(), 1280);
        EXPECT_LE(box->frameGeometry().height(), 900);
        box->close();
    }
}
