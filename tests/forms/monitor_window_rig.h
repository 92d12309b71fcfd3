// One deliverable's monitor window on an in-memory COM1 and the test desk,
// ticking as the main window's timer does. For the window tests.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "monitor/forms/tform2.h"
#include "platform/comm/memory_port.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "tests/serial/link_fixture.h"
#include "tests/support/test_desk.h"
#include "window/forms/desktop_look.h"

namespace tavo::testing {

struct MonitorWindowRig {
  explicit MonitorWindowRig(const WriterProfile& profile) : session(profile, desk, opener) {
    opener.Add("COM1", com1);
    form = std::make_unique<TForm2>(session);
    hooks = form->Hooks();
    desk.SetTickHandler([this] { TimerStep(session.state, hooks.receiveStep); });
  }

  template <typename Widget>
  Widget* Find(const std::string& name) const {
    return form->findChild<Widget*>(QString::fromStdString(name));
  }
  void Click(const std::string& name) const {
    QPushButton* button = Find<QPushButton>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // Every write the host made to the board, one entry a write.
  std::vector<std::vector<uint8_t>> Writes() const {
    std::vector<std::vector<uint8_t>> out;
    for (const LineEvent& e : com1.Events()) {
      if (e.kind == LineEvent::Kind::kWrite) out.push_back(e.bytes);
    }
    return out;
  }
  void RunTicks(uint32_t ticks) { WaitTicks(session.link, ticks); }

  VirtualClock clock;
  TestDesk desk{clock};
  MemoryLine com1{clock};
  MemoryPortOpener opener;
  WriterSession session;
  std::unique_ptr<TForm2> form;
  MonitorHooks hooks;
};

inline std::vector<std::string> DeliverableNames() {
  std::vector<std::string> names;
  for (const WriterProfile& p : AllProfiles()) names.push_back(p.deliverable);
  return names;
}

// Window tests run offscreen unless told otherwise, in the programs' look.
inline int RunMonitorWindowTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ApplyDesktopLook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace tavo::testing
