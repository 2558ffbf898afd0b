#include "app/upload/UploadMonitor.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "app/upload/StepText.h"
#include "app/upload/UploadLog.h"
#include "core/TextHelpers.h"
#include "ftp/IdFTP.h"
#include "platform/CodePage.h"
#include "platform/Streams.h"
#include "platform/Utf8.h"
#include "socket/IdIOHandlerSocket.h"

namespace {

std::string BlockBytes(TStream& block) {
    std::string bytes(static_cast<size_t>(block.Size()), '\0');
    block.SetPosition(0);
    if (!bytes.empty()) block.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

std::string Verb(const std::string& command) { return UpperCaseAscii(command.substr(0, command.find(' '))); }

// The command as the log shows it: a password never.
std::string LoggedCommand(const std::string& line) {
    const std::string verb = Verb(line);
    if (verb == "PASS") return "PASS ***";
    return line;
}

// What each command of the FTP client does to the step: the step it begins,
// or none where the step stays as it is: an FTP proxy's SITE and OPEN
// before the sign-in, FEAT and OPTS after it; SIZE, MLST, the listings, the
// rename and DELE within the look at a stored record that the session began;
// ABOR within whatever it cuts short.
struct TCommandStep {
    std::string_view Verb;
    std::optional<TUploadStep> Step;
};

constexpr TCommandStep CommandSteps[] = {
    {"SITE", std::nullopt},
    {"OPEN", std::nullopt},
    {"AUTH", TUploadStep::Securing},
    {"PBSZ", TUploadStep::SigningIn},
    {"PROT", TUploadStep::SigningIn},
    {"USER", TUploadStep::SigningIn},
    {"PASS", TUploadStep::SigningIn},
    {"TYPE", TUploadStep::SigningIn},
    {"SYST", TUploadStep::SigningIn},
    {"FEAT", std::nullopt},
    {"OPTS", std::nullopt},
    {"CWD", TUploadStep::ChangingDirectory},
    // A data connection's, unless it serves a look (a listing's).
    {"PASV", TUploadStep::Uploading},
    {"EPSV", TUploadStep::Uploading},
    {"PORT", TUploadStep::Uploading},
    {"EPRT", TUploadStep::Uploading},
    {"STOR", TUploadStep::Uploading},
    {"APPE", TUploadStep::Uploading},
    {"STOU", TUploadStep::Uploading},
    {"SIZE", std::nullopt},
    {"MLST", std::nullopt},
    {"LIST", std::nullopt},
    {"NLST", std::nullopt},
    {"RNFR", std::nullopt},
    {"RNTO", std::nullopt},
    {"DELE", std::nullopt},
    {"ABOR", std::nullopt},
};

constexpr bool HasRow(std::string_view verb) {
    return std::any_of(std::begin(CommandSteps), std::end(CommandSteps),
                       [verb](const TCommandStep& row) { return row.Verb == verb; });
}
static_assert(std::all_of(std::begin(FtpCommandVerbs), std::end(FtpCommandVerbs), HasRow) &&
                  std::size(CommandSteps) == std::size(FtpCommandVerbs),
              "a row for each command of the FTP client, and no other");

std::optional<TUploadStep> StepBegunBy(std::string_view verb) {
    for (const TCommandStep& row : CommandSteps)
        if (row.Verb == verb) return row.Step;
    return std::nullopt;
}

std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}   // namespace

TUploadMonitor::TUploadMonitor(TIdFTP& ftp, TUploadLog& log, TUploadFacts facts, TUploadEcho echo)
    : TIdConnectionIntercept(nullptr),
      ftp_(ftp),
      log_(log),
      facts_(std::move(facts)),
      echo_(std::move(echo)) {
    OnConnect = [this](TIdConnectionIntercept&) {
        unanswered_.clear();
        Enter(TUploadStep::AwaitingGreeting);
    };
    OnSend = [this](TIdConnectionIntercept&, TStream& block) { Sent(block); };
    OnReceive = [this](TIdConnectionIntercept&, TStream& block) { Received(block); };
    // The I/O handler reports the connect; one made later takes the client's
    // handler when it is created.
    previousStatus_ = ftp_.OnStatus;
    ftp_.OnStatus = [this](TIdComponent& sender, TIdStatus status, const std::string& text) {
        if (status == hsConnecting) Connecting();
        if (previousStatus_) previousStatus_(sender, status, text);
    };
    if (TIdIOHandler* handler = ftp_.IOHandler()) handler->OnStatus = ftp_.OnStatus;
    previousWorkEnd_ = ftp_.OnWorkEnd;
    // The data connection takes the control connection's work events: the
    // end of its write phase is the end of the data.
    ftp_.OnWorkEnd = [this](TIdComponent&, TWorkMode mode) {
        if (mode == wmWrite) Enter(TUploadStep::AwaitingConfirmation);
    };
    ftp_.SetIntercept(this);
}

TUploadMonitor::~TUploadMonitor() {
    if (ftp_.Intercept() == this) ftp_.SetIntercept(nullptr);
    ftp_.OnWorkEnd = previousWorkEnd_;
    ftp_.OnStatus = previousStatus_;
    if (TIdIOHandler* handler = ftp_.IOHandler()) handler->OnStatus = previousStatus_;
}

long long TUploadMonitor::ElapsedSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
}

// The one place the step changes: the status line reads it, the log says so.
void TUploadMonitor::Enter(TUploadStep step) {
    if (step == facts_.Step) return;
    const std::string was = StepPhrase(facts_);
    facts_.Step = step;
    log_.Write("步骤：" + was + " -> " + StepPhrase(facts_));
}

void TUploadMonitor::BeginRecord(const std::string& recordName) {
    facts_.RecordName = recordName;
    facts_.StoreSent = false;
    facts_.RenameSent = false;
}

// The address the socket is about to connect to stands in its handle.
void TUploadMonitor::Connecting() {
    const auto* handler = dynamic_cast<const TIdIOHandlerSocket*>(ftp_.IOHandler());
    if (handler == nullptr || handler->OwnedSocket() == nullptr) return;
    facts_.Address = handler->OwnedSocket()->RemoteIP();
    Note("正在连接 " + EndpointText(facts_.Address, handler->OwnedSocket()->RemotePort()));
}

// Every command goes out as one block, the line and its CR LF together.
void TUploadMonitor::Sent(TStream& block) {
    const std::string line = WithoutLineEnd(BlockBytes(block));
    const std::string verb = Verb(line);
    facts_.AccountSent = facts_.AccountSent || verb == "USER";
    facts_.PasswordSent = facts_.PasswordSent || verb == "PASS";
    facts_.StoreSent = facts_.StoreSent || verb == "STOR" || verb == "APPE" || verb == "STOU";
    facts_.RenameSent = facts_.RenameSent || verb == "RNTO";
    unanswered_.push_back(verb);
    if (unanswered_.size() == 1) Follow(verb);
    Note("> " + Readable(LoggedCommand(line)));
}

// The step of the command whose reply is awaited now.
void TUploadMonitor::Follow(const std::string& verb) {
    facts_.LastCommand = verb;
    const std::optional<TUploadStep> step = StepBegunBy(verb);
    // A listing's data connection is part of the look.
    if (step && !(*step == TUploadStep::Uploading && facts_.Step == TUploadStep::Verifying)) Enter(*step);
}

void TUploadMonitor::Received(TStream& block) {
    pendingReply_ += BlockBytes(block);
    for (size_t end; (end = pendingReply_.find('\n')) != std::string::npos;) {
        ReplyLine(WithoutLineEnd(pendingReply_.substr(0, end)));
        pendingReply_.erase(0, end + 1);
    }
}

// A reply is one line, or "ddd-" lines up to the one that starts "ddd " (or
// is shorter than that), as the connection reads them; empty lines are skipped.
void TUploadMonitor::ReplyLine(const std::string& line) {
    const std::string trimmed = TrimControl(line);
    if (trimmed.empty()) return;
    if (!continuedCode_.empty()) {
        if (trimmed.size() < 4 || SameTextAnsi(std::string_view(trimmed).substr(0, 4), continuedCode_))
            continuedCode_.clear();
        return;
    }
    if (trimmed.size() > 3 && trimmed[3] == '-') continuedCode_ = trimmed.substr(0, 3) + ' ';
    // A preliminary reply (150) leaves its command awaiting the final one.
    if (trimmed[0] != '1' && !unanswered_.empty()) {
        unanswered_.pop_front();
        if (!unanswered_.empty()) Follow(unanswered_.front());
    }
    Note("< " + ServerReadable(trimmed));
}

// With names in UTF-8 a command that names one is UTF-8 already.
std::string TUploadMonitor::Readable(const std::string& line) const {
    return facts_.NamesInUtf8 && IsValidUtf8(line) ? line : PeerText(line);
}

// A server that announces UTF8 gives names back in UTF-8 whatever was sent;
// code-page text is seldom valid UTF-8 beyond ASCII.
std::string TUploadMonitor::ServerReadable(const std::string& line) const {
    return IsValidUtf8(line) ? line : PeerText(line);
}

void TUploadMonitor::Note(const std::string& line) {
    log_.Write(line);
    if (echo_) echo_(line);
}
