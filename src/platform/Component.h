#pragma once
// The component base: an owner that destroys the components it owns together
// with itself, a name, removal notification, and design mode (never here).
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPersistent {
public:
    virtual ~TPersistent() = default;
    // Copies the settings of `source`; the default refuses with EAssignError
    // ("Cannot assign a <source class> to a <this class>").
    virtual void Assign(const TPersistent& source);
    virtual std::string ClassName() const;
};

enum class TOperation { opInsert, opRemove };

class TComponent;
// An event that receives only its sender.
using TNotifyEvent = std::function<void(TComponent& sender)>;

class TComponent : public TPersistent {
public:
    // With an owner, the owner destroys this component with itself (owned
    // components go before the owner, newest first). Without one, the creator
    // owns it (hold it in a std::unique_ptr).
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool IsDesigning() const { return false; }

    // `other` is told by Notification(this, opRemove) when this one is destroyed,
    // and vice versa. Safe to call more than once.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    // Components owned by this one, in creation order; a name lookup that
    // ignores ASCII letter case.
    const std::vector<TComponent*>& Components() const { return owned_; }
    TComponent* FindComponent(const std::string& name) const;

protected:
    // Called when a linked component is being destroyed (the link is already
    // gone both ways); clear pointers to it. `component` is mid-destruction:
    // compare it, never call it.
    virtual void Notification(TComponent* component, TOperation operation);
    // Destroys the owned components now (newest first). A derived destructor
    // calls it when its owned components must go before its own teardown;
    // the base destructor does it otherwise.
    void DestroyOwnedComponents();

private:
    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> owned_;         // destroyed by this component
    std::vector<TComponent*> notifyLinks_;   // told of our removal, both ways
};

// Creates a component owned by `owner` (which destroys it) and returns it.
template <class T, class... Args>
T* CreateOwned(TComponent& owner, Args&&... args) {
    return new T(&owner, std::forward<Args>(args)...);   // the owner deletes it
}
