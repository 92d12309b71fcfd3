// The Qt desk's wait on a Windows port whose input sets an event object (a
// network port's socket event): the event loop watches the event, so input
// ends the wait without the port being asked in slices.
// Built for Windows only (the tests run under wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/comm/comm_port.h"
#include "shell/forms/tform1.h"
#include "shell/writer_profile.h"
#include "tests/forms/form_test_support.h"
#include "tests/forms/handed_port.h"

namespace tavo::testing {
namespace {

// A port whose input is one byte that arrives with its event.
class EventPort : public QuietPort {
 public:
  EventPort() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~EventPort() override { CloseHandle(event_); }

  void Arrive() {
    arrived_ = true;
    SetEvent(event_);
  }
  bool Arrived() const { return arrived_; }

  bool QueuedCount(uint32_t& count) override {
    ++counts;
    ResetEvent(event_);  // as a read of the port does
    count = arrived_ ? 1 : 0;
    return true;
  }
  bool WaitForData(uint32_t, std::chrono::microseconds) override {
    ++waits;
    return false;
  }
  InputReadiness Readiness() const override { return InputReadiness::Event(event_); }

  int waits = 0;
  int counts = 0;  // QueuedCount calls

 private:
  HANDLE event_;
  std::atomic<bool> arrived_ = false;
};

TEST(QtDeskEventTest, ThePortsEventEndsTheWaitWithoutAskingThePortInSlices) {
  auto owned = std::make_unique<EventPort>();
  EventPort* port = owned.get();
  HandingOpener opener(std::move(owned));
  ScratchDir dir;
  TForm1 form(*FindProfile("tavo1657"), dir.Slash(), TForm1::Services{nullptr, &opener});
  form.show();
  PortHandle& handle = form.Session().port.handle;
  if (!handle.IsValid()) {
    ASSERT_TRUE(handle.Open("COM1"));
  }
  ASSERT_EQ(handle.Port(), port);
  QCoreApplication::processEvents();

  // No tick; a guard far beyond the input ends a wait that the event did
  // not.
  form.Timer1->stop();
  bool guardFired = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&guardFired] { guardFired = true; });
  guard.start(std::chrono::seconds(10));
  // From another thread, as the system sets the event: no Qt event comes
  // with it.
  std::thread input([port] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port->Arrive();
  });
  // A pump also ends at a stray window event; one that the port's event
  // ended goes on to count the port's input.
  port->counts = 0;
  while (port->counts == 0 && !guardFired) {
    form.Desk().PumpMessages(PumpWake::PortBytes(port, 0));
  }
  input.join();
  EXPECT_FALSE(guardFired) << "the port's event did not end the wait";
  EXPECT_EQ(port->waits, 0) << "the port was asked in slices";
  uint32_t queued = 0;
  EXPECT_TRUE(port->QueuedCount(queued));
  EXPECT_EQ(queued, 1u);
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
