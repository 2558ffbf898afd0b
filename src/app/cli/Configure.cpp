/*
 * Gathers upload settings from terminal questions, or from options plus a password on standard
 * input, tries them as one candidate file text, then stores and writes them. RunConfigure builds a
 * TConfiguration, whose constructor reads the current file. Ask or Take fills answers_ and
 * password_ and ends in Check, which leaves the new text and parsed settings that Save works from,
 * so Save must come last. Failures turned into EConfigureStopped reach RunConfigure, which logs
 * them and returns ExitFailed; otherwise RunCheck decides the exit status.
 */
#include "app/cli/Configure.h"

#include <filesystem>
#include <ostream>
#include <vector>

#include "app/records/FileErrorText.h"
#include "app/upload/PasswordStore.h"
#include "app/upload/SettingsText.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSettings.h"
#include "platform/CodePage.h"
#include "platform/ConsoleInput.h"
#include "platform/Convert.h"
#include "platform/DurableFile.h"

namespace {

// Ends the run with nothing written; the message says why.
class EConfigureStopped : public Exception {
public:
    using Exception::Exception;
};

// The durable write's temporary files beside the settings file.
constexpr char TemporaryPrefix[] = ".tovrenza-settings-";

// The values --configure sets, as the file writes them but for Mode
// ("active" or "passive"), which is the file's Passive.
struct TAnswers {
    std::string Host, Port, Account, Mode, Security, RemoteDirectory;
};

// A Passive value other than TRUE, YES or 1, in whatever letter case, becomes "active": "Yes"
// gives "passive", "on" gives "active".
TAnswers CurrentAnswers(const TSettingsValues& values) {
    const std::string passive = UpperCaseAscii(WrittenOrDefault(values, "Passive"));
    return {WrittenOrDefault(values, "Host"),
            WrittenOrDefault(values, "Port"),
            WrittenOrDefault(values, "Account"),
            passive == "TRUE" || passive == "YES" || passive == "1" ? "passive" : "active",
            WrittenOrDefault(values, "Security"),
            WrittenOrDefault(values, "RemoteDirectory")};
}

TAnswers GivenAnswers(TAnswers answers, const TConfigureOptions& options) {
    // The pairs point into the by-value answers, so the caller's copy stays as it was. The first
    // names its type because the loop deduces the type of the braced ones from it. An option not
    // given leaves the current answer.
    for (auto [given, answer] : {std::pair{&options.Host, &answers.Host},
                                 {&options.Port, &answers.Port},
                                 {&options.Account, &answers.Account},
                                 {&options.Mode, &answers.Mode},
                                 {&options.Security, &answers.Security},
                                 {&options.RemoteDirectory, &answers.RemoteDirectory}})
        if (*given) *answer = **given;
    return answers;
}

// The questions at the terminal; the end of the input ends the run.
class TQuestions {
public:
    explicit TQuestions(std::ostream& out) : out_(out) {}

    // The answer; `current` when the line is empty. One without a current
    // value is asked until it is given.
    std::string Ask(const std::string& question, const std::string& current) {
        for (;;) {
            out_ << question << (current.empty() ? "" : "[" + current + "]") << "：" << std::flush;
            const std::string line = Line(ReadInputLine());
            if (!line.empty()) return line;
            if (!current.empty()) return current;
            out_ << "这一项必须填写。\n";
        }
    }

    // The comparison is exact and covers the current value too: with "TLS" in brackets, Enter
    // returns "TLS", which is refused until "tls" is typed.
    std::string Choose(const std::string& question, const char* first, const char* second, const std::string& current) {
        for (;;) {
            const std::string answer = Ask(question, current);
            if (answer == first || answer == second) return answer;
            out_ << "请输入 " << first << " 或 " << second << "。\n";
        }
    }

    // The password typed; none when an empty line keeps the current one.
    std::optional<std::string> Password(bool current) {
        const std::string line =
            Line(ReadHiddenInputLine(out_, current ? "密码（输入时不显示；直接回车保留现在的密码）："
                                                   : "密码（输入时不显示；匿名服务器直接回车）："));
        // Without a current password an empty line is itself the answer, an empty password for an
        // anonymous server; nullopt is kept for "leave it as it is".
        if (line.empty() && current) return std::nullopt;
        return line;
    }

private:
    static std::string Line(const std::optional<std::string>& line) {
        // The end of input is not an empty line: taken as one, it would make Ask repeat a question
        // without a default for ever.
        if (!line) throw EConfigureStopped("输入已结束。");
        return *line;
    }

    std::ostream& out_;
};

// One run: the file as it is, the answers, the password and where it goes.
class TConfiguration {
public:
    // Members initialise in the order of their declarations, and text_, values_ and answers_ each
    // feed the next, so that order must stay.
    TConfiguration(const std::string& path, bool passwordInFile)
        : path_(path),
          text_(CurrentText(path)),
          values_(UploadSectionValues(text_)),
          answers_(CurrentAnswers(values_)),
          passwordInFile_(passwordInFile) {}

    void Ask(std::ostream& out) {
        out << "逐项填写这台电脑的上传设置。方括号里是现在的值，直接回车保留它。\n";
        TQuestions questions(out);
        // After a refused round password_ is set, so Enter then keeps the password just given,
        // even an empty one.
        for (bool current = HasCurrentPassword();; current = true) {
            answers_.Host = questions.Ask("FTP 服务器（主机名或 IP 地址）", answers_.Host);
            answers_.Port = questions.Ask("端口", answers_.Port);
            answers_.Account = questions.Ask("账号", answers_.Account);
            const std::optional<std::string> typed = questions.Password(current);
            password_ = typed ? *typed : CurrentPassword();
            answers_.Mode = questions.Choose("数据连接（active：主动，服务器连回本机；passive：被动）", "active",
                                             "passive", answers_.Mode);
            answers_.Security =
                questions.Choose("加密（none：不加密；tls：FTP over TLS）", "none", "tls", answers_.Security);
            answers_.RemoteDirectory = questions.Ask("服务器上存放记录的文件夹", answers_.RemoteDirectory);
            try {
                Check();
                return;
            } catch (const EUploadSettingsError& error) {
                out << error.Message() << "\n请改正后再填一次（直接回车保留刚才的回答）。\n";
            }
        }
    }

    void Take(const TConfigureOptions& options, std::ostream& out) {
        answers_ = GivenAnswers(answers_, options);
        // A line is read whether or not a password is stored already. An empty line is a valid,
        // empty password; the end of input stops the run.
        const std::optional<std::string> password =
            ReadHiddenInputLine(out, InputIsTerminal() ? "密码（输入时不显示）：" : "");
        if (!password)
            throw EConfigureStopped("标准输入里没有密码。请在标准输入里给出一行密码（匿名服务器给一个空行）。");
        password_ = *password;
        try {
            Check();
        } catch (const EUploadSettingsError& error) {
            throw EConfigureStopped(error.Message());
        }
    }

    // The password into the store (first: a store that refuses leaves the
    // file as it was), then the file. What was done, a line each.
    std::vector<std::string> Save() {
        std::string password = "密码写在设置文件里。";
        if (!passwordInFile_) {
            try {
                // The entry comes from the settings Check parsed, so it belongs to the new server
                // and account, not to those the file held before.
                StorePassword(settings_.PasswordEntry, *password_);
            } catch (const EPasswordStoreError& error) {
                throw EConfigureStopped("密码没有存入" + PasswordStoreName() + "：" + error.Message());
            }
            password = "密码已存入" + PasswordStoreName() + "（" + PasswordEntryName(settings_.PasswordEntry) + "）。";
        }
        std::vector<std::string> done{"已写入设置文件 " + path_ + "，只有你自己能读写。", password};
        if (const std::optional<std::string> note = WriteFile()) done.push_back(*note);
        return done;
    }

private:
    // A new file begins with where every key is explained.
    static std::string CurrentText(const std::string& path) {
        try {
            return SettingsFileBytes(path);
        } catch (const EOSError& error) {
            // Only a missing file counts as a fresh start. Any other read failure stops the run,
            // since going on from these two comment lines would replace settings that exist but
            // could not be read.
            if (IsNoSuchFile(error.SystemCode()))
                return "; Upload settings of this desk, written by tovrenza --configure.\n"
                       "; Every key is explained in " +
                       ExampleSettingsPath() + "\n";
            throw EConfigureStopped("设置文件“" + path + "”无法读取（" +
                                    SystemErrorText(TFileOperation::ReadFile, error.SystemCode()) +
                                    "）。请检查这个文件和它所在文件夹的权限。");
        }
    }

    bool HasCurrentPassword() const {
        const std::optional<TPasswordEntry> entry = CurrentEntry();
        return values_.contains("Password") || (entry && HasStoredPassword(*entry));
    }

    // The file's password, or the store's for the file's server and account.
    std::string CurrentPassword() {
        if (password_) return *password_;
        if (values_.contains("Password")) return values_.at("Password");
        const std::optional<TPasswordEntry> entry = CurrentEntry();
        try {
            // The lookup uses the file's old server and account. If the file says host a and the
            // new answer is b, Enter fetches the password of a, and Save can then store it under
            // b.
            if (const std::optional<std::string> stored = entry ? StoredPassword(*entry) : std::nullopt) return *stored;
        } catch (const EPasswordStoreError& error) {
            throw EConfigureStopped("现在的密码无法读取：" + error.Message());
        }
        // Reached when HasCurrentPassword found a stored password that has gone from the store
        // since.
        throw EConfigureStopped("现在的密码已不在" + PasswordStoreName() + "里，请重新输入。");
    }

    std::optional<TPasswordEntry> CurrentEntry() const {
        std::int32_t port = 0;
        if (!TryStrToInt(WrittenOrDefault(values_, "Port"), port)) return std::nullopt;
        return TPasswordEntry{WrittenOrDefault(values_, "Host"), port, WrittenOrDefault(values_, "Account")};
    }

    TSettingsChanges Changes() const {
        // Password carries a value only with passwordInFile_. Mode goes back to the file's own
        // terms, so Passive=Yes, read as "passive", is handed on as "true".
        return {{"Host", answers_.Host},
                {"Port", answers_.Port},
                {"Account", answers_.Account},
                {"Password", passwordInFile_ ? password_ : std::nullopt},
                {"Passive", answers_.Mode == "passive" ? "true" : "false"},
                {"Security", answers_.Security},
                {"RemoteDirectory", answers_.RemoteDirectory}};
    }

    // The new file as the window will read it; raises EUploadSettingsError.
    void Check() {
        // Each try starts from text_, not from the last newText_, so a refused round leaves
        // nothing behind in the next.
        newText_ = WithUploadValues(text_, Changes());
        settings_ = UploadSettingsFromText(newText_, path_);
        // The conversions run on a copy that is then dropped; what matters is whether they raise.
        // settings_ keeps the unconverted values for Save, and the copy gets the password from
        // password_ because newText_ may not hold it.
        TUploadSettings converted = settings_;
        converted.UploadPassword = *password_;
        ApplyCodePage(converted, path_);
        ConvertConnectionValues(converted, path_);
    }

    // A file written whose place on the disk is not confirmed is still the
    // file written: the note says so.
    std::optional<std::string> WriteFile() {
        try {
            CreateSettingsFolder(path_);
            RemoveTemporaryFiles();
            ReplaceFileDurably(path_, TemporaryPrefix, newText_);
            return std::nullopt;
        } catch (const EFolderSyncError& error) {
            // The new settings are in place by now, so this becomes one more line in Save's list
            // and the run goes on to RunCheck. Stopping here would report that nothing was
            // written.
            return "设置文件已经写入，但" + NotDurableText(error.SystemCode()) + "。请检查它所在的磁盘。";
        } catch (const EOSError& error) {
            throw EConfigureStopped("设置文件“" + path_ + "”无法写入（" +
                                    SystemErrorText(TFileOperation::WriteFile, error.SystemCode()) + "）。");
        }
    }

    // Those a killed run left: one may hold a password.
    void RemoveTemporaryFiles() const {
        // Clearing up is best effort: a folder that cannot be opened gives an empty loop, and a
        // file that cannot be removed is passed over.
        std::error_code ignored;
        const std::filesystem::path folder = FileSystemPath(path_).parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            const std::string name = LocalPath(entry.path().filename());
            if (name.starts_with(TemporaryPrefix) && name.ends_with(".tmp")) std::filesystem::remove(entry, ignored);
        }
    }

    std::string path_;
    std::string text_;
    TSettingsValues values_;
    TAnswers answers_;
    bool passwordInFile_;
    // Unset until Ask or Take has obtained one; Check and Save dereference it without a test. An
    // empty string is a real password, not a missing one.
    std::optional<std::string> password_;
    std::string newText_;
    TUploadSettings settings_;
};

}   // namespace

int RunConfigure(const TConfigureOptions& options, const std::string& settingsPath, const std::string& logPath,
                 std::ostream& out) {
    TUploadLog log = CommandLog(logPath, out);
    log.Write("命令行：设置这台电脑");
    out << "设置文件：" << settingsPath << "\n";
    try {
        TConfiguration configuration(settingsPath, options.PasswordInFile);
        if (options.Interactive())
            configuration.Ask(out);
        else
            configuration.Take(options, out);
        for (const std::string& done : configuration.Save()) {
            log.Write("命令行：" + done);
            out << done << "\n";
        }
        out << "\n";
    } catch (const EConfigureStopped& error) {
        log.Write("命令行：没有写入设置：" + error.Message());
        out << error.Message() << "\n没有写入任何设置。\n";
        return ExitFailed;
    }
    // The new settings stay written whatever this check finds; its result becomes the exit status.
    return RunCheck(settingsPath, logPath, true, out);
}
