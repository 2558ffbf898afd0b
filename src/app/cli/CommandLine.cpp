#include "app/cli/CommandLine.h"

#include <cstring>
#include <optional>
#include <random>
#include <ostream>
#include <vector>

#include "app/cli/Configure.h"
#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"
#include "app/upload/FailureCause.h"
#include "app/upload/RecordBatch.h"
#include "app/upload/RecordUpload.h"
#include "app/upload/StoredCopy.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadMonitor.h"
#include "app/upload/UploadSession.h"
#include "app/upload/UploadSettings.h"
#include "core/IdException.h"
#include "core/TextHelpers.h"
#include "ftp/IdFTP.h"
#include "platform/Component.h"
#include "platform/Thread.h"

namespace {

struct TOption {
    const char* Name;
    TCommandMode Mode;
};

constexpr TOption Options[] = {
    {"--configure", TCommandMode::Configure}, {"--check", TCommandMode::Check}, {"--resend", TCommandMode::Resend},
    {"--help", TCommandMode::Help},           {"-h", TCommandMode::Help},       {"--version", TCommandMode::Version},
};

const TOption* FindOption(const char* name) {
    for (const TOption& option : Options)
        if (std::strcmp(option.Name, name) == 0) return &option;
    return nullptr;
}

// --configure's options with a value, written "--host H" or "--host=H".
struct TValueOption {
    const char* Name;
    std::optional<std::string> TConfigureOptions::*Value;
};

constexpr TValueOption ValueOptions[] = {
    {"--host", &TConfigureOptions::Host},         {"--port", &TConfigureOptions::Port},
    {"--account", &TConfigureOptions::Account},   {"--mode", &TConfigureOptions::Mode},
    {"--security", &TConfigureOptions::Security}, {"--remote-directory", &TConfigureOptions::RemoteDirectory},
};

const TValueOption* FindValueOption(const std::string& given) {
    for (const TValueOption& option : ValueOptions)
        if (given == option.Name || given.starts_with(std::string(option.Name) + "=")) return &option;
    return nullptr;
}

// A word of two, or why not.
std::optional<std::string> ChoiceError(const std::optional<std::string>& given, const char* option, const char* first,
                                       const char* second) {
    if (!given || *given == first || *given == second) return std::nullopt;
    return std::string(option) + " 只能是 " + first + " 或 " + second + "，不能是“" + *given + "”。";
}

TCommandLine Unusable(const std::string& why) {
    TCommandLine line;
    line.Mode = TCommandMode::Unusable;
    line.Error = why + "用 tovrenza --help 查看用法。";
    return line;
}

// Settings as the window reads them; a file it cannot use is told and ends the command.
std::optional<TUploadSettings> Settings(const std::string& path, TUploadLog& log, std::ostream& out) {
    out << "设置文件：" << path << "\n";
    try {
        return LoadUsableSettings(path);
    } catch (const EUploadSettingsError& error) {
        log.Write("命令行：" + error.Message());
        out << error.Message() << "\n";
        return std::nullopt;
    }
}

// Where the password comes from. A stored one that the file's hides is
// named: the administrator may believe it is the one used.
std::string PasswordSourceText(const TUploadSettings& settings) {
    const TPasswordEntry& entry = settings.PasswordEntry;
    const std::string store = PasswordStoreName();
    if (settings.PasswordFromStore) return "密码：取自" + store + "（" + PasswordEntryName(entry) + "）";
    if (!HasStoredPassword(entry)) return "密码：取自设置文件";
    return "密码：取自设置文件。" + store + "里也存有这个服务器和账号的密码（" + PasswordEntryName(entry) +
           "），但设置文件里的优先；要用存着的那个，请删掉设置文件里的 Password 一行。";
}

// The phase's sentence and the cause, as the window's box gives them.
std::string FailureText(const std::string& sentence, const std::exception& error, const TUploadMonitor& monitor) {
    return sentence + FailureCause(error, monitor.Facts());
}

void LogFailure(TUploadLog& log, const std::string& text, const std::exception& error) {
    log.Write("结果：" + text + "（" + ErrorDetail(error) + "）");
}

// --check's own sentence for a test file the server did not take.
constexpr char ProbeFailedSentence[] = "测试文件没有存入。";

// The record folder as an upload needs it, said on a line: false when it
// cannot be used.
bool CheckRecordFolderLine(const std::string& directory, TUploadLog& log, std::ostream& out) {
    try {
        CheckRecordFolder(directory);
        out << "记录文件夹：" << directory << "，可以写入\n";
        return true;
    } catch (const ERecordFileError& error) {
        log.Write("记录文件夹不能用：" + RecordFileCause(error));
        out << "记录文件夹不能用：" << RecordFileCause(error) << "\n";
        return false;
    }
}

// ".tovrenza-check-" and six random letters and digits: a name no record
// has, and another run's test file never the same.
std::string ProbeName() {
    static constexpr char characters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof characters - 2);
    std::string name = ".tovrenza-check-";
    for (int i = 0; i < 6; ++i) name += characters[pick(random)];
    return name;
}

// The test file stored as a record is, then deleted. A server that takes
// files but will not delete them still takes records: that is said, and
// the test file named, but it fails nothing.
void TryProbe(TUploadSession& session, std::ostream& out) {
    const std::string name = ProbeName();
    out << "试写：存入测试文件 " << name << "，再删除它（--check --no-write 不试写）\n" << std::flush;
    session.StoreProbe(name);
    try {
        session.DeleteProbe(name);
    } catch (const EIdProtocolReplyError& error) {
        const std::string said = error.Message().substr(0, error.Message().find_first_of("\r\n"));
        out << "测试文件 " << name << " 已经存入，但服务器不让删除它（“" << error.ReplyCode() << " " << PeerText(said)
            << "”）：请让服务器管理员删掉它。上传本身不需要删除文件的权限。\n";
    }
}

// How the check reached the server and how uploads will open their data
// connection: "地址 ::1（IPv6），被动模式，数据连接命令 EPSV".
std::string UsedWay(const TUploadFacts& facts, TIdFTP& ftp, const TUploadSettings& settings) {
    std::string way = "地址 " + facts.Address + "（" + FamilyName(facts.Address) + "），" + ModeText(settings.Passive) +
                      "，数据连接命令 " + ftp.DataConnectionCommand();
    if (ftp.DataConnectionCommand() == "PASV" && settings.ExtendedPassive == epsvAuto)
        way += "（服务器拒绝时改用 EPSV）";
    return way;
}

// A line says a record is kept only when its file is there and holds it.
std::string KeptWord(bool kept) { return kept ? "保留 " : "没有保留（记录文件已不在或已被改动）"; }

// --resend's lines: one per file, as its fate is known, each naming it.
class TResendLines : public TBatchReader {
public:
    explicit TResendLines(std::ostream& out) : out_(out) {}

    void Result(const TRecordResult& result) override {
        const std::string name = NameOfPath(result.Path);
        switch (result.Fate) {
        case TRecordFate::Delivered: out_ << "已发送并删除 " << name << result.Note << "\n"; return;
        case TRecordFate::Gone: out_ << "已不在 " << name << "：另一个上传已经处理了它。\n"; return;
        case TRecordFate::DeliveredNotDeleted:
            out_ << "已发送，但无法删除本地文件 " << name << result.Note << "：下次会再发送一次。\n";
            break;
        case TRecordFate::Failed:
            out_ << KeptWord(result.Kept) << name << "：" << result.Sentence << result.Cause << "\n";
            break;
        case TRecordFate::NotTried:
            out_ << KeptWord(result.Kept) << name << "：没有再试，" << result.Cause << "\n";
            break;
        case TRecordFate::Busy: out_ << "忙 " << name << "：" << result.Cause << "\n"; break;
        case TRecordFate::NotSent: out_ << "未发送 " << name << "：" << result.Cause << "\n"; break;
        }
        ++left_;
    }
    int Left() const { return left_; }

private:
    std::ostream& out_;
    int left_ = 0;
};

// Only lists: each record is taken as the batch takes it, with the same
// verdict; nothing is sent or deleted.
void ListLeftRecords(const std::vector<std::string>& paths, TUploadLog& log, TResendLines& lines, std::ostream& out) {
    for (const std::string& path : paths) {
        std::optional<TOwnedRecord> owned;
        TRecordFile record;
        if (const std::optional<TRecordResult> notTaken = TakeRecord(path, owned, record)) {
            LogResult(log, *notTaken);
            lines.Result(*notTaken);
        } else {
            out << "将发送 " << NameOfPath(path) << "\n";
        }
    }
}

}   // namespace

TUploadLog CommandLog(const std::string& path, std::ostream& out) {
    return TUploadLog(path, [&out](const std::string& text) { out << "注意：" << text << "\n" << std::flush; });
}

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
    TCommandLine line;
    bool modeGiven = false;
    std::string configureOption;   // the last of --configure's own options given
    for (int i = 1; i < argc; ++i) {
        const std::string given = argv[i];
        if (given == "--dry-run") {
            line.DryRun = true;
        } else if (given == "--no-write") {
            line.NoWrite = true;
        } else if (given == "--password-in-file") {
            line.Configure.PasswordInFile = true;
            configureOption = given;
        } else if (const TValueOption* value = FindValueOption(given)) {
            const size_t equals = given.find('=');
            if (equals == std::string::npos && i + 1 == argc) return Unusable(given + " 后面缺少值。");
            line.Configure.*value->Value = equals != std::string::npos ? given.substr(equals + 1) : argv[++i];
            configureOption = value->Name;
        } else if (const TOption* option = FindOption(argv[i]); option == nullptr) {
            return Unusable("不认识的选项“" + given + "”。");
        } else if (modeGiven) {
            return Unusable("一次只能用一个命令，“" + given + "”是多余的。");
        } else {
            modeGiven = true;
            line.Mode = option->Mode;
        }
    }
    if (line.DryRun && line.Mode != TCommandMode::Resend) return Unusable("--dry-run 只能和 --resend 一起用。");
    if (line.NoWrite && line.Mode != TCommandMode::Check) return Unusable("--no-write 只能和 --check 一起用。");
    if (!configureOption.empty() && line.Mode != TCommandMode::Configure)
        return Unusable(configureOption + " 只能和 --configure 一起用。");
    for (const std::optional<std::string>& error : {ChoiceError(line.Configure.Mode, "--mode", "active", "passive"),
                                                    ChoiceError(line.Configure.Security, "--security", "none", "tls")})
        if (error) return Unusable(*error);
    return line;
}

std::string HelpText() {
    return "用法：tovrenza [命令]\n"
           "\n" +
           WithoutCommandText() +
           "\n"
           "  --configure [--password-in-file]\n"
           "                      设置这台电脑：逐项询问服务器、端口、账号、密码（输入时不显示）、\n"
           "                      数据连接模式、加密和服务器上的文件夹，方括号里是现在的值，\n"
           "                      直接回车保留它。密码存入" +
           PasswordStoreName() +
           "，加 --password-in-file 时写进设置文件。\n"
           "                      设置文件只让自己可读写，原有的注释保留。写好后做 --check 的检查，\n"
           "                      退出码与 --check 相同。\n"
           "  --configure --host 主机 [--port 端口] [--account 账号] [--mode active|passive]\n"
           "              [--security none|tls] [--remote-directory 文件夹] [--password-in-file]\n"
           "                      不询问，供部署脚本使用：没有给出的值保留现在的；密码从标准输入\n"
           "                      读取一行（匿名服务器给一个空行）。密码不能写在命令行上。\n"
           "  --check [--no-write]\n"
           "                      按窗口的方式读取设置，说明密码取自哪里，检查记录文件夹能否写入，\n"
           "                      连接服务器、登录并切换到服务器上的目录（设置中的 RemoteDirectory，\n"
           "                      不写时为“/”），在那里像上传记录一样存入一个测试文件\n"
           "                      （.tovrenza-check-加六个随机字符）再删除它；加 --no-write 时不试写。\n"
           "                      显示每一步、每条命令（密码显示为 ***）和服务器的每个答复，\n"
           "                      再说明服务器能否核对上传、文件名该用什么代码页。\n"
           "                      全部成功时退出码为 0，否则为 1，并给出原因。\n"
           "  --resend [--dry-run]\n"
           "                      把记录文件夹里上传失败留下的记录文件（*ljk.txt）逐个上传，\n"
           "                      服务器确认收到的删除，其余保留；不是记录文件的从不发送。\n"
           "                      每个文件一行；有文件留下时退出码为 1。\n"
           "                      加 --dry-run 时只列出会发送什么，不连接服务器。\n"
           "  --version           显示版本。\n"
           "  --help              显示这段说明。\n"
           "\n" +
           FilesText() + "用法错误时退出码为 2。\n";
}

std::string VersionText() { return std::string("tovrenza ") + TOVRENZA_VERSION + "\n"; }

namespace {

// A note of the check, on the screen and in the log.
void Tell(TUploadLog& log, std::ostream& out, const std::string& note) {
    log.Write(note);
    out << note << "\n";
}

// A server that announces UTF8 reads names as UTF-8; one that is not may
// come out as other bytes, the same for two records.
void TellNameCodePage(const TIdFTP& ftp, const TUploadSettings& settings, TUploadLog& log, std::ostream& out) {
    if (!ftp.HasFeature("UTF8") || settings.NamesInUtf8()) return;
    Tell(log, out,
         "警告：服务器声明按 UTF-8 读文件名（FEAT 中有 UTF8），而文件名按 " + settings.NameCodePage +
             " 发送：服务器可能把不是 UTF-8 的文件名改写成别的名字，不同的记录就会存成同一个名字。"
             "上传时会核对服务器存下的名字，被改写的记录会保留在本地。服务器若按 UTF-8 保存文件名，"
             "请在设置文件的 [upload] 一节中加上这一行：\nNameCodePage=UTF-8");
}

// What the upload can look at once the server has confirmed a record.
void TellConfirmation(TIdFTP& ftp, const std::string& folder, TUploadLog& log, std::ostream& out) {
    const std::string where = "目录“" + folder + "”";
    switch (ConfirmationMeansOf(ftp)) {
    case TConfirmationMeans::Entries:
        Tell(log, out, "核对上传：服务器为每个文件给出 MLST 信息（名字和大小）。");
        return;
    case TConfirmationMeans::Listing: Tell(log, out, "核对上传：服务器列出" + where + "里的文件（LIST）。"); return;
    case TConfirmationMeans::SizeAlone:
        Tell(log, out,
             "核对上传：服务器提供 SIZE，但" + where +
                 "列不出文件（不让列出，或是空的）。只写的上传目录常常也拒绝 SIZE："
                 "那时这个服务器无法确认上传，每条记录只能以服务器的确认（226）为准，日志里会写明。");
        return;
    case TConfirmationMeans::None:
        Tell(log, out,
             "警告：这个服务器无法确认上传：它不提供 SIZE 和 MLST，" + where +
                 "也列不出文件（不让列出，或是空的）。每条记录只能以服务器的确认（226）为准，日志里会写明；"
                 "服务器若没有保存却仍然确认，记录就会丢失。请让服务器管理员开放 SIZE、MLST 或目录列表。");
        return;
    }
}

}   // namespace

int RunCheck(const std::string& settingsPath, const std::string& logPath, bool write, std::ostream& out) {
    TUploadLog log = CommandLog(logPath, out);
    log.Write("命令行：检查设置");
    const std::optional<TUploadSettings> settings = Settings(settingsPath, log, out);
    if (!settings) return ExitFailed;
    const std::string source = PasswordSourceText(*settings);
    log.Write(source);
    out << source << "\n";
    const bool folderUsable = CheckRecordFolderLine(settings->RecordDirectoryOrDefault(), log, out);
    TComponent owner(nullptr);
    TIdFTP& ftp = CreateUploadClient(owner);
    TUploadSession session(ftp, *settings, log, [&out](const std::string& line) { out << line << "\n" << std::flush; });
    out << "连接 " << EndpointText(session.Monitor().Facts()) << "（" << ModeText(settings->Passive) << "）\n"
        << std::flush;
    session.Begin("检查设置");
    const std::string shownFolder = "目录“" + PeerText(settings->RemoteDirectory) + "”";
    const char* sentence = ConnectFailedSentence;
    bool passed = false;
    try {
        session.Open();
        const std::string used = UsedWay(session.Monitor().Facts(), ftp, *settings);
        log.Write(used);
        out << used << "\n";
        const std::string folder = session.Monitor().Facts().RemoteDirectory;
        TellNameCodePage(ftp, *settings, log, out);
        sentence = UploadFailedSentence;   // the listing takes a data connection, as an upload does
        session.Monitor().Enter(TUploadStep::Verifying);
        TellConfirmation(ftp, folder, log, out);
        if (write) {
            sentence = ProbeFailedSentence;
            TryProbe(session, out);
        }
        passed = true;
    } catch (const std::exception& error) {
        const std::string text = FailureText(sentence, error, session.Monitor());
        LogFailure(log, text, error);
        out << "检查未通过：" << text << "\n";
    }
    session.Close();
    if (!passed || !folderUsable) {
        if (passed) out << "检查未通过：记录文件夹不能用（见上）。\n";
        return ExitFailed;
    }
    log.Write("结果：检查通过");
    out << "检查通过：已连接、登录并切换到" << shownFolder
        << (write ? "，在那里存入并删除了测试文件。" : "（没有试写）。") << "\n";
    return ExitPassed;
}

int RunResend(const std::string& settingsPath, const std::string& logPath, bool dryRun, std::ostream& out) {
    TUploadLog log = CommandLog(logPath, out);
    log.Write(dryRun ? "命令行：列出留下的记录（不发送）" : "命令行：重新发送留下的记录");
    const std::optional<TUploadSettings> settings = Settings(settingsPath, log, out);
    if (!settings) return ExitFailed;
    const std::string directory = settings->RecordDirectoryOrDefault();
    std::vector<std::string> paths;
    try {
        paths = RecordCandidates(directory);
    } catch (const ERecordFileError& error) {
        out << error.Message() << "\n";
        return ExitFailed;
    }
    // Counted by name: what each one is, is told on its own line.
    out << "记录文件夹：" << directory << "，" << paths.size() << " 个名为 *ljk.txt 的文件\n";
    TResendLines lines(out);
    if (dryRun) {
        ListLeftRecords(paths, log, lines, out);
        out << "共 " << paths.size() << " 个，其中 " << lines.Left() << " 个不会发送。\n";
        return lines.Left() == 0 ? ExitPassed : ExitFailed;
    }
    RemoveStaleTemporaryFiles(directory);
    {
        TComponent owner(nullptr);
        TUploadSession session(CreateUploadClient(owner), *settings, log);
        TRecordBatch(session, TSessionBound(static_cast<int>(paths.size())), log, lines, "重新发送留下的记录")
            .Send(paths);
        if (session.Connected()) session.Close();
    }
    out << "共 " << paths.size() << " 个，留下 " << lines.Left() << " 个。\n";
    return lines.Left() == 0 ? ExitPassed : ExitFailed;
}

namespace {

// A command with the settings and the log where this system keeps them.
int RunWithSettings(const TCommandLine& command, std::ostream& out) {
    switch (command.Mode) {
    case TCommandMode::Configure: return RunConfigure(command.Configure, UploadSettingsPath(), UploadLogPath(), out);
    case TCommandMode::Check: return RunCheck(UploadSettingsPath(), UploadLogPath(), !command.NoWrite, out);
    default: return RunResend(UploadSettingsPath(), UploadLogPath(), command.DryRun, out);
    }
}

}   // namespace

int RunCommand(const TCommandLine& command, std::ostream& out, std::ostream& err) {
    switch (command.Mode) {
    case TCommandMode::Unusable: err << "tovrenza：" << command.Error << "\n"; return ExitUsage;
    case TCommandMode::Help: out << HelpText(); return ExitPassed;
    case TCommandMode::Version: out << VersionText(); return ExitPassed;
    case TCommandMode::Window: break;   // the program's own to open, where it has one
    case TCommandMode::Configure:
    case TCommandMode::Check:
    case TCommandMode::Resend: RecordMainThread(); return RunWithSettings(command, out);
    }
    err << "tovrenza：" << WithoutCommandText() << "用 tovrenza --help 查看用法。\n";
    return ExitUsage;
}
