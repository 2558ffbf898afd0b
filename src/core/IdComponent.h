#pragma once
// The root of the network components: status and progress reports, and the
// lifetime of the process-wide socket stack, which exists exactly while at
// least one TIdComponent does.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/IdResourceStrings.h"
#include "platform/Component.h"
#include "platform/Format.h"

enum TIdStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted
};

enum TWorkMode { wmRead, wmWrite };

class TIdComponent;

using TIdStatusEvent = std::function<void(TIdComponent& ASender, TIdStatus AStatus, const std::string& AStatusText)>;
// Byte counts are 64-bit: a stream may be larger than 4 GiB.
using TWorkBeginEvent = std::function<void(TIdComponent& Sender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TIdComponent& Sender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdComponent& Sender, TWorkMode AWorkMode)>;

// The status text templates, indexed by TIdStatus.
inline constexpr std::array<std::string_view, 9> StatusTexts{RSStatusResolving,    RSStatusConnecting,
                                                             RSStatusConnected,    RSStatusDisconnecting,
                                                             RSStatusDisconnected, RSStatusText,
                                                             RSStatusText,         RSStatusText,
                                                             RSStatusText};

class TIdBaseComponent : public TComponent {
public:
    explicit TIdBaseComponent(TComponent* owner) : TComponent(owner) {}
};

class TIdComponent : public TIdBaseComponent {
public:
    // Counts the component; the first one creates the socket stack. If that
    // raises, the error propagates and the count is unchanged.
    explicit TIdComponent(TComponent* owner);
    // Destroys the owned components first, then uncounts this one; the last
    // one destroys the socket stack.
    ~TIdComponent() override;

    TIdStatusEvent OnStatus;
    TWorkEvent OnWork;
    TWorkBeginEvent OnWorkBegin;
    TWorkEndEvent OnWorkEnd;

    // Calls OnStatus with StatusTexts[status] formatted with the arguments
    // (with none: one empty text). Without OnStatus nothing is formatted.
    void ReportStatus(TIdStatus status);
    void ReportStatus(TIdStatus status, std::initializer_list<FormatArg> arguments);

    // Work phases nest per mode; only the outermost begin and end fire their
    // events, and OnWork receives the running total since the outermost begin.
    // Work reported outside a phase is not counted.
    virtual void BeginWorkPhase(TWorkMode mode, std::int64_t size);
    virtual void ReportWork(TWorkMode mode, std::int64_t count);
    virtual void EndWorkPhase(TWorkMode mode);

private:
    struct TWorkState {
        std::int64_t CountSoFar = 0;
        std::int64_t PhaseSize = 0;
        std::int32_t NestingLevel = 0;
    };
    std::array<TWorkState, 2> WorkState{};   // wmRead, wmWrite
};

// Live TIdComponent objects.
std::int32_t NetworkComponentCount();

// The socket layer names how the stack is created and destroyed, once at
// process start-up (from a translation unit the program links anyway). Both
// are called under the stack lock; until something is registered, components
// create no stack.
void RegisterSocketStackLifetime(void (*create)(), void (*destroy)());
