#include "socket/IdHostLookup.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/IdComponent.h"
#include "core/IdException.h"
#include "socket/IdStack.h"

// Shared by the caller and the thread, which may outlive the caller.
struct TIdHostLookup::TState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::vector<std::string> addresses;
    std::int32_t failureCode = 0;   // a socket error's code
    std::string failureText;        // empty: the lookup found an address
};

TIdHostLookup::TIdHostLookup(std::string host) : state_(std::make_shared<TState>()) {
    // Counted like a component, the lookup keeps the stack (and the socket
    // library) in place until it returns, whoever else has gone by then.
    auto keepStack = std::make_unique<TIdComponent>(nullptr);
    thread_ =
        std::thread([state = state_, keep = std::move(keepStack), host = std::move(host)] { LookUp(host, *state); });
}

TIdHostLookup::~TIdHostLookup() {
    if (WaitFor(0))
        thread_.join();
    else
        thread_.detach();
}

bool TIdHostLookup::WaitFor(std::int32_t milliseconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return state_->done; });
}

std::vector<std::string> TIdHostLookup::Addresses() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->failureText.empty()) return state_->addresses;
    if (state_->failureCode != 0) throw EIdSocketError(state_->failureCode, state_->failureText);
    throw EIdException(state_->failureText);
}

void TIdHostLookup::LookUp(const std::string& host, TState& state) {
    std::vector<std::string> addresses;
    std::int32_t code = 0;
    std::string failure;
    try {
        addresses = SocketStack->HostNameToAddresses(host);
    } catch (const EIdSocketError& error) {
        code = error.SocketErrorCode();
        failure = error.what();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.addresses = std::move(addresses);
        state.failureCode = code;
        state.failureText = std::move(failure);
        state.done = true;
    }
    state.ended.notify_all();
}
