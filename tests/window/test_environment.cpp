// One QApplication for the whole test program (offscreen platform), with the
// anti-freeze's pump and Qt's Chinese texts installed as main() installs them.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

#include "app/window/QtMessagePump.h"
#include "app/window/Toolkit.h"

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        application_ = std::make_unique<QApplication>(argc_, argv_);
        InstallQtTranslations(*application_);
        InstallMessagePump(&pump_);
    }
    void TearDown() override {
        InstallMessagePump(nullptr);
        application_.reset();
    }

private:
    int argc_ = 1;
    char name_[10] = "tests_app";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
    TQtMessagePump pump_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}   // namespace
