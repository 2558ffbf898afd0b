#pragma once
// A window for the form flow without a toolkit: the fields and captions of
// the entry form, every box, question and status line recorded, and a
// message loop of its own (the anti-freeze's pump) that runs the flow's
// ticks and the test's own actions when they are due.
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/form/FormView.h"
#include "app/records/RecordFile.h"
#include "core/IdAntiFreeze.h"

class FakeView : public TFormView, public TMessagePump {
public:
    using Clock = std::chrono::steady_clock;

    struct Box {
        TBoxIcon icon;
        std::string message;
        bool uploadingShown;   // lb_st at the moment the box came up
        std::string waiting;   // the waiting line then
    };

    std::array<std::string, FieldCount + 1> fields;   // by number; Edit1 "Norvane"
    std::vector<Box> boxes;
    std::vector<std::string> questions;
    bool answer = false;   // the default button's "否"
    int focusedField = 0;
    bool busy = false;
    bool uploadingShown = false;
    int pumpsWhileUploading = 0;
    std::vector<std::vector<std::string>> progress;   // each status line shown, none when cleared
    std::string waiting;
    std::string watchedFolder;
    bool closed = false;

    FakeView() {
        for (size_t n = 1; n <= RecordKeys.size(); ++n) captions_[n] = RecordKeys[n - 1];
        captions_[28] = "发明人所在院系";
        fields[1] = "Norvane";
    }

    // Runs `action` from the message loop once `ms` have passed.
    void After(int ms, std::function<void()> action) {
        actions_.emplace_back(Clock::now() + std::chrono::milliseconds(ms), std::move(action));
    }

    std::string FieldText(int n) const override { return fields.at(n); }
    std::string LabelCaption(int n) const override { return captions_.at(n); }
    void FocusField(int n) override { focusedField = n; }
    void ShowBox(TBoxIcon icon, const std::string& message) override {
        boxes.push_back({icon, message, uploadingShown, waiting});
    }
    bool Ask(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }
    void ShowUploading(bool shown) override { uploadingShown = shown; }
    void ShowProgress(const std::vector<std::string>& lines) override { progress.push_back(lines); }
    void ShowWaiting(const std::string& text) override { waiting = text; }
    void WatchRecordFolder(const std::string& directory) override { watchedFolder = directory; }
    void SetBusy(bool on) override { busy = on; }
    void ProcessPendingMessages() override {
        if (uploadingShown) ++pumpsWhileUploading;
        ProcessAllPending();
    }
    void StartTicking(int intervalMs, std::function<void()> tick) override {
        tickInterval_ = std::chrono::milliseconds(intervalMs);
        nextTick_ = Clock::now() + tickInterval_;
        tick_ = std::move(tick);
    }
    void StopTicking() override { tick_ = nullptr; }
    void CloseWindow() override { closed = true; }

    // TMessagePump
    void ProcessAllPending() override {
        const Clock::time_point now = Clock::now();
        if (tick_ && now >= nextTick_) {
            nextTick_ = now + tickInterval_;
            tick_();
        }
        for (size_t i = 0; i < actions_.size(); ++i) {
            if (actions_[i].second && now >= actions_[i].first) std::exchange(actions_[i].second, nullptr)();
        }
    }
    bool MessagePending() override { return false; }
    void ProcessOneMessage() override { ProcessAllPending(); }

private:
    std::array<std::string, 30> captions_;   // Label1 to Label29
    std::vector<std::pair<Clock::time_point, std::function<void()>>> actions_;
    std::function<void()> tick_;
    Clock::duration tickInterval_{};
    Clock::time_point nextTick_;
};
