#include "platform/Component.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "platform/CodePage.h"
#include "platform/Exception.h"

void TPersistent::Assign(const TPersistent& source) {
    throw EAssignError("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

std::string TPersistent::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                                &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

namespace {

void Unlink(std::vector<TComponent*>& links, TComponent* component) {
    links.erase(std::remove(links.begin(), links.end(), component), links.end());
}

}   // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
    DestroyOwnedComponents();
    // Each linked component is unlinked before it is told, so a handler that
    // unlinks or links again cannot disturb this loop.
    while (!notifyLinks_.empty()) {
        TComponent* other = notifyLinks_.back();
        notifyLinks_.pop_back();
        Unlink(other->notifyLinks_, this);
        other->Notification(this, TOperation::opRemove);
    }
    if (owner_ != nullptr) Unlink(owner_->owned_, this);
}

void TComponent::FreeNotification(TComponent* other) {
    if (other == nullptr || other == this) return;
    if (std::find(notifyLinks_.begin(), notifyLinks_.end(), other) == notifyLinks_.end()) notifyLinks_.push_back(other);
    if (std::find(other->notifyLinks_.begin(), other->notifyLinks_.end(), this) == other->notifyLinks_.end())
        other->notifyLinks_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (other == nullptr) return;
    Unlink(notifyLinks_, other);
    Unlink(other->notifyLinks_, this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // Without this check an empty name would match the first unnamed component.
    if (name.empty()) return nullptr;
    for (TComponent* component : owned_)
        if (SameTextAnsi(component->Name(), name)) return component;
    return nullptr;
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::DestroyOwnedComponents() {
    // The list is read afresh on each pass, so a destructor that deletes a sibling, which then
    // unlinks itself here, does not upset the loop.
    while (!owned_.empty()) {
        TComponent* newest = owned_.back();
        owned_.pop_back();
        newest->owner_ = nullptr;   // already out of our list
        delete newest;              // owned components are ours to destroy
    }
}
