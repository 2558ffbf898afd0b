/*
 * Checks ownership, lookup by name, removal notices and assignment of TComponent through small
 * components that write into a log supplied by the test. Comparing the whole log proves the order
 * of destructions and notices as well as the absence of unwanted ones. An owner destroys its
 * components newest first, and of two components joined by FreeNotification the survivor is told
 * when the other dies. The log is held by reference, so it has to be declared before the
 * components that write to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Exception.h"

namespace {

using TLog = std::vector<std::string>;

// Records its destruction and the removal notices it receives, and clears
// its link the way a real component does.
class TProbe : public TComponent {
public:
    TProbe(TComponent* owner, std::string name, TLog& log) : TComponent(owner), log_(log) { SetName(std::move(name)); }
    ~TProbe() override { log_.push_back("destroy " + Name()); }

    // The old link is withdrawn before the new one is registered, so a component this probe no
    // longer points to cannot send it a notice. Passing null just unlinks.
    void LinkTo(TProbe* other) {
        if (link_ != nullptr) RemoveFreeNotification(link_);
        link_ = other;
        if (other != nullptr) FreeNotification(other);
    }
    TProbe* Link() const { return link_; }

protected:
    // The entry is logged before the link is compared, so a notice shows up even when it concerns
    // a component this probe never linked to, as when a linked user dies before its target.
    void Notification(TComponent* component, TOperation operation) override {
        if (operation != TOperation::opRemove) return;
        log_.push_back(Name() + " told");
        if (component == link_) link_ = nullptr;
    }

private:
    TLog& log_;
    TProbe* link_ = nullptr;
};

TEST(Component, OwnerDestroysOwnedNewestFirst) {
    TLog log;
    {
        auto form = std::make_unique<TProbe>(nullptr, "form", log);
        CreateOwned<TProbe>(*form, "first", log);
        auto* second = CreateOwned<TProbe>(*form, "second", log);
        CreateOwned<TProbe>(*second, "inner", log);
        CreateOwned<TProbe>(*form, "third", log);
        EXPECT_EQ(second->Owner(), form.get());
        ASSERT_EQ(form->Components().size(), 3u);
    }
    // The form's entry comes first because a destructor body runs before the base destructor,
    // which is where the owned components go. inner belongs to second and therefore follows it,
    // ahead of first.
    EXPECT_EQ(log, (TLog{"destroy form", "destroy third", "destroy second", "destroy inner", "destroy first"}));
}

TEST(Component, AnOwnedComponentDestroyedEarlyLeavesItsOwner) {
    TLog log;
    TProbe form(nullptr, "form", log);
    std::unique_ptr<TProbe> early(CreateOwned<TProbe>(form, "early", log));
    early.reset();
    EXPECT_TRUE(form.Components().empty());
    // early has to leave the form's list when it dies, or the form would destroy it a second time.
    // The single entry also shows that the owner gets no removal notice for it.
    EXPECT_EQ(log, TLog{"destroy early"});
}

TEST(Component, FindsOwnedComponentsIgnoringAsciiCase) {
    TLog log;
    TProbe form(nullptr, "form", log);
    auto* edit7 = CreateOwned<TProbe>(form, "Edit7", log);
    CreateOwned<TProbe>(form, "Edit17", log);
    EXPECT_EQ(form.FindComponent("edit7"), edit7);
    EXPECT_EQ(form.FindComponent("EDIT7"), edit7);
    EXPECT_EQ(form.FindComponent("Edit"), nullptr);
    EXPECT_EQ(form.FindComponent(""), nullptr);
    EXPECT_FALSE(edit7->IsDesigning());
}

TEST(Component, RemovalNoticeReachesLinkedComponentsInEitherOrder) {
    for (const bool targetDiesFirst : {true, false}) {
        TLog log;
        auto user = std::make_unique<TProbe>(nullptr, "user", log);
        auto target = std::make_unique<TProbe>(nullptr, "target", log);
        user->LinkTo(target.get());
        user->LinkTo(target.get());   // linking twice is harmless
        if (targetDiesFirst) {
            target.reset();
            EXPECT_EQ(user->Link(), nullptr);
            EXPECT_EQ(log, (TLog{"destroy target", "user told"}));
        } else {
            user.reset();
            EXPECT_EQ(log, (TLog{"destroy user", "target told"}));
        }
    }
}

TEST(Component, UnlinkedComponentsAreNotTold) {
    TLog log;
    auto user = std::make_unique<TProbe>(nullptr, "user", log);
    auto target = std::make_unique<TProbe>(nullptr, "target", log);
    user->LinkTo(target.get());
    user->LinkTo(nullptr);
    target.reset();
    user.reset();
    EXPECT_EQ(log, (TLog{"destroy target", "destroy user"}));
}

TEST(Component, SiblingsLinkedUnderOneOwnerDieSafely) {
    TLog log;
    {
        TProbe form(nullptr, "form", log);
        auto* connection = CreateOwned<TProbe>(form, "connection", log);
        auto* handler = CreateOwned<TProbe>(form, "handler", log);
        connection->LinkTo(handler);
        handler->LinkTo(connection);
    }
    // handler is newer and dies first; its notice clears connection's link, so connection has
    // nobody left to tell when its turn comes.
    EXPECT_EQ(log, (TLog{"destroy form", "destroy handler", "connection told", "destroy connection"}));
}

// A component whose teardown needs its owned components gone first.
class TTearsDownAfterOwned : public TComponent {
public:
    TTearsDownAfterOwned(TComponent* owner, TLog& log) : TComponent(owner), log_(log) {}
    ~TTearsDownAfterOwned() override {
        // Left to the base destructor, the child would go only after this body had finished, and
        // "own teardown" would be logged before "destroy child".
        DestroyOwnedComponents();
        log_.push_back(Components().empty() ? "own teardown, owned gone" : "own teardown");
    }

private:
    TLog& log_;
};

TEST(Component, DerivedTeardownCanDestroyOwnedFirst) {
    TLog log;
    {
        TTearsDownAfterOwned parent(nullptr, log);
        CreateOwned<TProbe>(parent, "child", log);
    }
    EXPECT_EQ(log, (TLog{"destroy child", "own teardown, owned gone"}));
}

TEST(Persistent, DefaultAssignRefusesNamingBothClasses) {
    TLog log;
    TProbe a(nullptr, "a", log);
    TTearsDownAfterOwned b(nullptr, log);
    try {
        a.Assign(b);
        FAIL();
    } catch (const EAssignError& e) {
        EXPECT_NE(e.Message().find("Cannot assign a "), std::string::npos);
        EXPECT_NE(e.Message().find("TTearsDownAfterOwned to a "), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("TProbe"), std::string::npos) << e.Message();
    }
}

}   // namespace
