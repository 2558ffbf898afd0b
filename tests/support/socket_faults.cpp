/*
 * Loads the socket library that lies beside the executable and drives it through one control
 * function. That function's first argument arms a plan, its second fetches a report, and two nulls
 * switch faults off. The handle is held from constructor to destructor, which keeps the control
 * pointer valid.
 */
#include "support/socket_faults.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

namespace {

// By full path, as the program loads it: sanitizer builds lose RUNPATH in dlopen.
std::string LibraryPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libws2_32.so").string();
}

}   // namespace

SocketFaults::SocketFaults() : handle_(dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load the socket library: ") + dlerror());
    control_ = reinterpret_cast<ws2::TTovrenzaTestFaultsProc>(dlsym(handle_, "TovrenzaTestFaults"));
    if (control_ == nullptr) {
        // The destructor does not run when the constructor throws, so the handle is closed here.
        dlclose(handle_);
        throw std::runtime_error("the socket library has no fault control");
    }
}

SocketFaults::~SocketFaults() {
    control_(nullptr, nullptr);
    dlclose(handle_);
}

void SocketFaults::Arm(const ws2::TFaultPlan& plan) { control_(&plan, nullptr); }

ws2::TFaultReport SocketFaults::Report() const {
    ws2::TFaultReport report;
    control_(nullptr, &report);
    return report;
}

ws2::TFaultReport SocketFaults::Disarm() {
    // The report is taken first, while the plan is still in force.
    const ws2::TFaultReport report = Report();
    control_(nullptr, nullptr);
    return report;
}

std::vector<std::string> SocketFaults::Names(const ws2::TFaultReport& report) {
    std::vector<std::string> names;
    for (const char* name : report.names)
        if (name != nullptr) names.emplace_back(name);
    return names;
}
