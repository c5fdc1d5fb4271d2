// The main window and the feedback window share one HTTP client and must not
// hold each other: Send in an open feedback window waits for the update run,
// and Start and the other web entries wait for the feedback upload. The
// software server is one of the test's own on 127.0.0.1.
#include <QPushButton>

#include "app/instrument_updater.h"
#include "gui/window_fixture.h"
#include "serial/clock.h"
#include "serial/script_port.h"
#include "sim/sim_port_backend.h"
#include "web/feedback_form.h"
#include "web/loopback_server.h"

namespace halv::test {
namespace {

constexpr const char* kSimPort = "SIM1";

class WindowWebTest : public WindowTest {
 protected:
  WindowWebTest() : use_clock(&clock) {}
  ~WindowWebTest() override {
    if (window != nullptr) window->hide();
    window.reset();
    use_backend.reset();
  }

  void StartDevice() {
    device = std::make_unique<sim::SimDevice>(*sim::FindDeviceProfile("pumatic"));
    backend = std::make_unique<sim::SimPortBackend>(*device, kSimPort);
    backend->Listen(&clock);
    use_backend.emplace(backend.get());
  }

  // Opens the window, lets its quiet version check pass, points the web
  // services at the server and opens the feedback window, filled in.
  frmWeb* OpenFeedback(LoopbackServer& server) {
    Open();
    EXPECT_TRUE(WaitUntil([&] { return !Find<QTimer>("tWebCheck")->isActive(); }));
    QTest::qWait(50);
    server_variable.emplace(server.HostAndPort());
    Entry("SendFeedback1")->trigger();
    auto* form = window->findChild<frmWeb*>();
    EXPECT_NE(form, nullptr);
    if (form == nullptr) return nullptr;
    EXPECT_TRUE(form->isVisible());
    form->edName->setText("Ann Smith");
    form->edEmail->setText("ann@example.org");
    return form;
  }

  static int Posts(const LoopbackServer& server) {
    int posts = 0;
    for (const HttpRequest& request : server.Requests()) {
      if (request.request_line.startsWith("POST ")) ++posts;
    }
    return posts;
  }

  bool RunOver() { return !window->Updater()->Busy() && !Find<QTimer>("timerStart")->isActive(); }

  VirtualClock clock;
  ScopedClock use_clock;
  std::unique_ptr<sim::SimDevice> device;
  std::unique_ptr<sim::SimPortBackend> backend;
  std::optional<ScopedPortBackend> use_backend;
  std::optional<ScopedServerVariable> server_variable;
};

// A feedback window left open when the update starts: Send during the run is
// refused on the feedback window's status line, the run goes on undisturbed,
// and Send works once the run is over.
TEST_F(WindowWebTest, SendWaitsForTheUpdateRun) {
  StartDevice();
  ports.ports = {{kSimPort, "SIM1"}};
  LoopbackServer server([](const HttpRequest& request) {
    return HttpAnswer::Ok(request.request_line.startsWith("POST ") ? "Script Completed" : "");
  });
  frmWeb* form = OpenFeedback(server);
  ASSERT_NE(form, nullptr);

  bool sent_during_run = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (sent_during_run || !window->Updater()->Busy()) return;
    sent_during_run = true;
    form->btnSend->click();
  });
  poll.start(0);
  Find<QPushButton>("btnStart")->click();
  ASSERT_TRUE(WaitUntil([&] { return sent_during_run && RunOver(); }, 120000));
  poll.stop();

  EXPECT_TRUE(LabelText("statusText").startsWith("Successfully"));
  EXPECT_EQ(Posts(server), 0);
  EXPECT_TRUE(form->lblStatus->isVisible());
  EXPECT_EQ(form->lblStatus->text(),
            "The feedback can't be sent while the firmware update runs.\n"
            "Please send it when the update has finished.");
  for (const SeenBox& box : answerer.boxes) ADD_FAILURE() << box.caption << ": " << box.text;
  EXPECT_NE(ErrorLog().find("Refused: The feedback can't be sent while the firmware update "
                            "runs."),
            std::string::npos);

  form->btnSend->click();
  EXPECT_EQ(Posts(server), 1);
  EXPECT_FALSE(form->lblStatus->isVisible());
}

// While the feedback goes out, the user may work the main window: Start, the
// Update Firmware entry, the version check and a second feedback are refused
// with a status line, and the upload is the only request on the server.
TEST_F(WindowWebTest, StartAndTheWebEntriesWaitForTheUpload) {
  ports.ports = {{"ttyGONE", "ttyGONE (unplugged)"}};
  LoopbackServer server([](const HttpRequest& request) {
    return request.request_line.startsWith("POST ") ? HttpAnswer::Silent() : HttpAnswer::Ok("");
  });
  frmWeb* form = OpenFeedback(server);
  ASSERT_NE(form, nullptr);
  const int requests_before = server.Requests().size();

  struct Seen {
    bool start_timer = true;
    bool start_enabled = false;
    QString after_start;
    QString after_entry;
    QString after_check;
    bool form_visible = false;
  } seen;
  bool tried = false;
  server.on_bytes = [&](qint64) {
    if (tried) return;
    tried = true;
    QTimer::singleShot(0, form, [&] {
      Find<QPushButton>("btnStart")->click();
      seen.start_timer = Find<QTimer>("timerStart")->isActive();
      seen.start_enabled = Find<QPushButton>("btnStart")->isEnabled();
      seen.after_start = LabelText("statusText");
      Find<QLabel>("statusText")->clear();
      Entry("UpdateFirmware1")->trigger();
      seen.after_entry = LabelText("statusText");
      Entry("CheckNewerFirmware1")->trigger();
      seen.after_check = LabelText("statusText");
      Entry("SendFeedback1")->trigger();
      seen.form_visible = form->isVisible();
      form->close();  // ends the upload
    });
  };
  form->btnSend->click();
  ASSERT_TRUE(tried);

  EXPECT_FALSE(seen.start_timer);
  EXPECT_TRUE(seen.start_enabled);
  EXPECT_EQ(seen.after_start,
            "Please wait for the feedback upload to finish before starting the update.");
  EXPECT_EQ(seen.after_entry, seen.after_start);
  EXPECT_EQ(seen.after_check, "Please wait for the feedback upload to finish.");
  EXPECT_TRUE(seen.form_visible);
  EXPECT_EQ(server.Requests().size(), requests_before + 1);  // the upload alone
  for (const SeenBox& box : answerer.boxes) ADD_FAILURE() << box.caption << ": " << box.text;
  EXPECT_FALSE(Find<QTimer>("timerStart")->isActive());
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Start while the feedback upload runs: refused"), std::string::npos);
  EXPECT_NE(log.find("Version check while the feedback upload runs: not started"),
            std::string::npos);
  EXPECT_NE(log.find("Send Feedback while the feedback upload runs: not started"),
            std::string::npos);
}

}  // namespace
}  // namespace halv::test
