/*
 * Each test gets a fresh temporary home, a registry home and a cleared device variable. They are
 * built before the test body and removed after it. SetUp clears the application-terminated flag
 * and collects every message box's kind and text in Messages. TearDown removes the handler and
 * clears the flag again. Options puts the home and the lock file into the temporary home.
 */
#pragma once
// Starts master windows in a temporary home with a private lock and no real waits, and
// answers their message boxes.

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <memory>
#include <vector>

#include "app/master_window.h"
#include "app/message_waits.h"
#include "support/temp_home.h"
#include "support/test_env.h"
#include "ui/message_box.h"

namespace korvana::test {

class MasterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared here so that a termination from an earlier test does not carry over.
    ResetApplicationTerminated();
    SetMessageBoxHandler([this](QWidget*, TMessageKind kind, const QString& text) {
      Messages.push_back({kind, text});
    });
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    ResetApplicationTerminated();
  }

  TMasterOptions Options() const {
    TMasterOptions options;
    options.HomeFolder = Home.Path();
    options.LockPath = Home.File("KorvanaAreWatching");
    // Returns at once, so the single-instance waits cost no time.
    options.Sleep = [](int) {};
    return options;
  }
  std::unique_ptr<TfrmMaster> Start(const QByteArray& settingsXml = {}) {
    // With no argument, any settings file already in the home is left as it is.
    if (!settingsXml.isEmpty()) Home.Write("settings.xml", settingsXml);
    // The window is not shown here; tests call show() themselves.
    return std::make_unique<TfrmMaster>(Options());
  }
  QStringList LogLines() const {
    QStringDecoder decode(QStringDecoder::Utf16LE);
    QString text = decode(Home.Read("log.txt"));
    // The final CRLF is dropped so the split leaves no empty last line; an empty log gives an
    // empty list.
    if (text.endsWith("\r\n")) text.chop(2);
    return text.isEmpty() ? QStringList() : text.split("\r\n");
  }

  TTempHome Home;
  TRegistryHome Registry;
  // Tests that need synthetic devices set the variable again with their own TScopedEnv.
  TScopedEnv NoTestDevices{"KORVANA_TEST_DEVICES", nullptr};
  // Every message box raised during the test, in order, as kind and text.
  std::vector<std::pair<TMessageKind, QString>> Messages;
};

}  // namespace korvana::test
