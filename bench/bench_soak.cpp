// A soak: 2,000 record uploads in one process through the window's upload
// command against one local pyftpdlib server, active and passive in turn,
// the server's copy checked byte for byte after each. What must not grow:
// the open descriptors (start, middle, end) and the resident memory (after
// a warm-up that fills the caches of the first uploads); what must stay
// even: the slowest uploads against the typical one (p99 over p50).
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/window/QtMessagePump.h"
#include "app/window/Toolkit.h"
#include "app/window/Unit_Form_FTP_Client.h"
#include "platform/CodePage.h"
#include "support/ftp_real_server.h"
#include "support/temporary_file.h"

#include "measure.h"

namespace {

// Even, so both modes get 1,000 uploads each. It also sets how much the p99 overlooks: its rank is
// 1,980 of 2,000, which leaves 20 slower uploads above it.
constexpr int Uploads = 2000;
constexpr int WarmUp = 100;

// Takes the place of real message boxes, which would wait for a click nobody makes. It keeps the
// last text and a running count, and the upload loop compares both after each click.
class CountingToolkit : public TToolkit {
public:
    QString lastMessage;
    int boxes = 0;
    void ShowMessage(QWidget*, TBoxIcon, const QString& message) override {
        lastMessage = message;
        ++boxes;
    }
    // A question counts as a box as well, so an upload that asks one fails the check after the
    // click, either by the count or by the text.
    bool Ask(QWidget*, const QString& question) override {
        lastMessage = question;
        ++boxes;
        return false;
    }
    void ProcessPendingMessages() override { QCoreApplication::processEvents(); }
};

// Iterating over /proc/self/fd opens a descriptor that is counted too. It is there in every
// sample, so the differences between samples stay right.
int EntriesIn(const char* directory) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
    return count;
}

// The kernel gives VmRSS in kB. substr(6) drops the label, and stod skips the blanks and stops at
// the unit, so 51200 kB becomes 50.0. Without such a line the result is 0.
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void WriteSettings(const std::string& path, const FtpRealServer& server, const std::string& records, bool passive) {
    // The stream is a temporary that closes at the end of this statement, so the settings are
    // complete on disk before the permissions are set and the button is clicked.
    std::ofstream(path, std::ios::trunc) << "[upload]\nHost=127.0.0.1\nPort=" << server.Port()
                                         << "\nAccount=" << server.User() << "\nPassword=" << server.Password()
                                         << "\nRecordDirectory=" << records
                                         << "\nPassive=" << (passive ? "true" : "false") << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The numbers pick controls by name: 3 becomes "Edit3". The text for Edit5 is also the beginning
// of the remote name main() looks for, so change the two together.
void Fill(TForm_FTP_Client& form) {
    const std::pair<int, const char*> fields[] = {{3, "李明"}, {5, "数据采集装置"}, {7, "有效=授权"}, {12, "950"}};
    for (const auto& [n, text] : fields)
        qobject_cast<QLineEdit*>(form.FindControl(QStringLiteral("Edit%1").arg(n)))->setText(QString::fromUtf8(text));
}

}   // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin while being constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TQtMessagePump pump;
    InstallMessagePump(&pump);
    {
        FtpRealServer server;
        TemporaryDirectory dir("tovrenza-soak");
        const std::string records = dir / "records";
        const std::string settings = dir / "upload.ini";
        std::filesystem::create_directories(records);
        // Declared before the form, which is given a reference to it, so that it is destroyed
        // after the form.
        CountingToolkit toolkit;
        TForm_FTP_Client form(toolkit, settings, dir / "tovrenza.log");
        const std::string remoteName = Utf8ToAnsi("数据采集装置ljk.txt", "name");
        const std::string expected = ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt");
        auto* button = qobject_cast<QPushButton*>(form.FindControl("Button1"));

        std::vector<double> seconds;
        std::vector<int> descriptors;
        double residentAfterWarmUp = 0;
        for (int n = 0; n < Uploads; ++n) {
            // Sampled before uploads 1 and 1,001; the third sample follows the loop. The report
            // below relies on there being exactly three.
            if (n == 0 || n == Uploads / 2) descriptors.push_back(EntriesIn("/proc/self/fd"));
            // With n counted from 0, exactly 100 uploads are done at this point.
            if (n == WarmUp) residentAfterWarmUp = ResidentMiB();
            // Even n uploads in active mode, odd n in passive. The file is rewritten each time, so
            // the mode has to be in place before the click.
            WriteSettings(settings, server, records, n % 2 == 1);
            Fill(form);
            const int boxesBefore = toolkit.boxes;
            const auto start = std::chrono::steady_clock::now();
            // The checks below run as soon as click() returns, so the whole upload has to finish
            // inside it, and the time taken covers all of it.
            button->click();
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // Exactly one new box with the success text, and the same bytes on the server: a
            // second box fails the soak even if the file arrived.
            if (toolkit.boxes != boxesBefore + 1 || toolkit.lastMessage != "完成上传。" ||
                server.ReadFile(remoteName) != expected) {
                std::fprintf(stderr, "soak: upload %d did not deliver the record: %s\n", n + 1,
                             toolkit.lastMessage.toStdString().c_str());
                return 1;
            }
            // Without this, a later upload that stored nothing could pass on the copy left by an
            // earlier one.
            std::filesystem::remove(std::filesystem::path(server.Root()) / remoteName);
        }
        descriptors.push_back(EntriesIn("/proc/self/fd"));
        const double growth = ResidentMiB() - residentAfterWarmUp;   // in whole kB, as the system counts
        std::printf("soak descriptor growth: %d (target <= 0)\n", descriptors[2] - descriptors[0]);
        std::printf("soak descriptors: %d %d %d (reference: at the start, after %d and after %d uploads)\n",
                    descriptors[0], descriptors[1], descriptors[2], Uploads / 2, Uploads);
        std::printf("soak RSS growth MiB: %.3f (target <= 1)\n", growth);
        // Adding the growth back gives the final figure: 60.0 after the warm-up and a growth of
        // 0.5 print 60.5.
        std::printf("soak RSS MiB: %.1f (reference: %.1f after %d warm-up uploads)\n", residentAfterWarmUp + growth,
                    residentAfterWarmUp, WarmUp);
        std::printf("soak p99/p50 upload time: %.3f (target <= 3)\n",
                    Percentile(seconds, 0.99) / Percentile(seconds, 0.50));
        std::printf(
            "soak upload time p50 ms: %.2f (reference: p99 %.2f ms, %d uploads alternating active and passive)\n",
            Percentile(seconds, 0.50) * 1000, Percentile(seconds, 0.99) * 1000, Uploads);
        std::fflush(stdout);
    }
    // The block above has ended, so the form was destroyed with the pump still installed. The
    // pointer is withdrawn before the pump, a local of main(), goes away.
    InstallMessagePump(nullptr);
    return 0;
}
