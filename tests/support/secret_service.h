#pragma once
// A desktop's secret store of the test's own: a private session bus
// (dbus-daemon with a configuration of its own: nothing can be started on it
// but what is asked for here) with gnome-keyring-daemon, a real Secret
// Service, whose keyring lies in a temporary home and is made and unlocked
// with a password of the test's. Programs reach it through Environment();
// the test process itself never connects. Everything started is stopped with
// the object.
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/temporary_file.h"

struct SecretServiceOptions {
    bool keyring = true;   // false: a session bus on which no store runs
    // Set (an X display such as ":5"): the system's own prompt (gcr-prompter)
    // is started on the bus when the store asks for it, shown there.
    std::string promptDisplay;
};

class SecretService {
public:
    explicit SecretService(SecretServiceOptions options = {});
    ~SecretService();
    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    // What a program needs to reach the bus ("NAME=value" each).
    std::vector<std::string> Environment() const;
    const std::string& KeyringPassword() const { return keyringPassword_; }

    // secret-tool, as an administrator would use it: `attributes` are its
    // "name value" pairs. Store raises std::runtime_error when it fails;
    // Lookup gives the password, empty when there is none.
    void Store(const std::vector<std::string>& attributes, const std::string& password) const;
    std::string Lookup(const std::vector<std::string>& attributes) const;

    // Locks the keyring, as the screen's lock does: what is stored stays,
    // unreadable until the keyring is unlocked.
    void Lock() const;

private:
    void StartBus();
    void StartKeyring();
    bool StoreRuns() const;

    SecretServiceOptions options_;
    TemporaryDirectory home_{"tovrenza-secrets"};
    std::string keyringPassword_ = "keyring-of-the-test";
    std::string address_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
};

// An X server of the test's own (Xvfb), for the windows of programs the test
// starts; gone with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return name_; }   // such as ":5"

    // The visible window whose title is `title` appeared within `deadlineMs`;
    // it then gets the keyboard's focus.
    bool FocusWindow(const std::string& title, int deadlineMs) const;
    // Typed into the focused window, then the named key (xdotool's name, such
    // as "Return" or "Escape").
    void Type(const std::string& text, const std::string& key) const;

private:
    std::string name_;
    pid_t server_ = -1;
};
