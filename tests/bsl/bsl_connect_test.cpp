/*
 * Tests the HostBSL connection calls against a scripted line on virtual time. Each test queues the
 * bytes the host must write with Expect and the answer with Reply, whose second argument is a
 * delay counted by the timing checks. It then calls BSLConnect, BSLCheck, BSLAttach, BSLHandOff,
 * BSLHandBack or BSLDisconnect and checks the return code, the bytes written, whether the port is
 * open, the virtual time spent and the logged lines. A connect sends the start request and, unless
 * the loader answers as already active, a probe "\r" and an attach "P", then the version frame,
 * whose number is returned. A host either opens its own port or borrows one, and each state
 * refuses the other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bsl/host_bsl.h"
#include "support/virtual_line.h"

namespace halv {
namespace {

// Start request BSLConnect sends once per try; a reply of "HalvBSL MISSING" ends the tries at
// once.
constexpr const char* kStart = "boot ZIBW\r";
// The 'g' command with no payload, sealed in the layout the flash tests' Frame builds.
constexpr const char* kVersionFrame = "g.0095\r";

class BslConnectTest : public test::VirtualLineTest {
 protected:
  // The host writes into the fixture's log, so Logged can find its messages.
  BslConnectTest() : host(&log) {}
  HostBSL host;
};

TEST_F(BslConnectTest, ConnectStartsAttachesAndReadsTheVersion) {
  line->Expect(kStart).Reply("OK\r", 20);
  line->Expect("\r").Reply("$", 5);
  line->Expect("P").Reply("#", 5);
  line->Expect(kVersionFrame).Reply("+7+\r", 5);
  const uint64_t start = Now();
  // Returns 7, the number between the plus signs of the version reply, and keeps it in
  // loader_version.
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, true, 3), 7);
  EXPECT_EQ(host.loader_version, 7u);
  EXPECT_TRUE(host.connected);
  EXPECT_TRUE(line->Finished());
  // 1000 ms after opening, 750 after the start request, 100 after the probe
  // and 100 after the attach, then the version frame's 5 ms.
  EXPECT_EQ(Now() - start, 1000u + 750 + 100 + 100 + 5);
  EXPECT_TRUE(Logged("HalvBSL: BSLInvocation successful (1 tries)"));
  EXPECT_TRUE(Logged("HalvBSL: BSLConnect connected to device running HalvBSL version 7"));
}

TEST_F(BslConnectTest, LoaderBaudIsTakenAfterTheStartRequest) {
  line->Expect(kStart).Reply("$\r");
  line->Expect("\r").Reply("$");
  line->Expect("P").Reply("#");
  line->Expect(kVersionFrame).Reply("+12+\r");
  // The line ends at 38400 even though the start request went out at the port's opening baud.
  EXPECT_EQ(BSLConnect(&host, "COM3", 38400, false, 3), 12);
  EXPECT_EQ(line->Baud(), 38400u);
}

TEST_F(BslConnectTest, EmptyPortNameOpensNothing) {
  // Both an empty name and a null name give -10 without opening any port.
  EXPECT_EQ(BSLConnect(&host, "", 9600, false, 3), -10);
  EXPECT_EQ(BSLConnect(&host, nullptr, 9600, false, 3), -10);
  EXPECT_EQ(line->OpenCount(), 0);
}

TEST_F(BslConnectTest, MissingLoaderFailsAfterOneRequestAndClosesThePort) {
  line->Expect(kStart).Reply("HalvBSL MISSING\r");
  // The check that follows a failed invocation probes once.
  line->Expect("\r");
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, false, 3), -112);
  // Only one start request is written despite 3 retries, followed by the check's probe.
  EXPECT_EQ(line->Written(), std::string(kStart) + "\r");
  EXPECT_FALSE(line->IsOpen());
  EXPECT_FALSE(host.connected);
  EXPECT_TRUE(Logged("BSLInvocation failed with error -112"));
  EXPECT_TRUE(Logged("BSLConnect failed to connect to device (error -112)"));
}

TEST_F(BslConnectTest, ActiveLoaderGoesStraightToTheVersion) {
  // "?" marks the loader as already running, so no probe or attach is sent.
  line->Expect(kStart).Reply("?\r");
  line->Expect(kVersionFrame).Reply("+7+\r");
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, false, 3), 7);
  EXPECT_TRUE(line->Finished());
  EXPECT_TRUE(Logged("BSLInvocation found the HalvBSL already active"));
}

TEST_F(BslConnectTest, SilentDeviceRetriesThenFails) {
  // Nothing is scripted, so every request goes unanswered; 2 retries give two start requests.
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, false, 2), -112);
  // Two start requests, then the check's probe.
  EXPECT_EQ(line->Written(), std::string(kStart) + kStart + "\r");
  EXPECT_FALSE(line->IsOpen());
}

TEST_F(BslConnectTest, RefusedStartRequestIsTriedAgain) {
  // "ERROR" counts as a failed try, and the next try succeeds.
  line->Expect(kStart).Reply("ERROR\r");
  line->Expect(kStart).Reply("OK\r");
  line->Expect("\r").Reply("$");
  line->Expect("P").Reply("#");
  line->Expect(kVersionFrame).Reply("+3+\r");
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, false, 3), 3);
}

TEST_F(BslConnectTest, VersionReplyWithoutANumberIsNoConnection) {
  // Each try repeats the whole sequence, so two tries need the start and version exchange twice; a
  // reply with no number gives -1.
  for (int i = 0; i < 2; ++i) {
    line->Expect(kStart).Reply("?\r");
    line->Expect(kVersionFrame).Reply("+\r");
  }
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, false, 2), -1);
  EXPECT_FALSE(line->IsOpen());
}

// "ERROR" is judged no valid loader reply, but what the device said decides
// the code.
TEST_F(BslConnectTest, VersionAnsweredWithErrorGivesMinus110) {
  for (int i = 0; i < 2; ++i) {
    line->Expect(kStart).Reply("?\r");
    line->Expect(kVersionFrame).Reply("ERROR\r");
  }
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, false, 2), kBslDeviceError);
  EXPECT_TRUE(line->Finished());
  EXPECT_FALSE(line->IsOpen());
  EXPECT_TRUE(Logged("BSLConnect failed to connect to device (error -110)"));
}

TEST_F(BslConnectTest, OpenErrorIsPassedUp) {
  line->SetOpenError(-5);
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, false, 3), -5);
  EXPECT_TRUE(Logged("BSLConnect received error while opening serial port (-5)"));
}

TEST_F(BslConnectTest, CheckTellsTheLoaderState) {
  struct Case {
    std::string reply;
    int32_t result;
  };
  // The probe's reply picks the code: "?" gives -80, "$" gives -81, and silence or anything else
  // gives -21; in each case the host stays connected.
  for (const Case& c : {Case{"?\r", -80}, Case{"$", -81}, Case{"", -21}, Case{"junk", -21}}) {
    line->Expect("\r");
    if (!c.reply.empty()) line->Reply(c.reply);
    EXPECT_EQ(BSLCheck(&host, "COM3", 9600), c.result) << c.reply;
    EXPECT_TRUE(host.connected);
  }
  EXPECT_EQ(line->OpenCount(), 1);  // opened once, then reused
  EXPECT_TRUE(Logged("BSLCheck found the HalvBSL already active"));
  EXPECT_TRUE(Logged("BSLCheck found the HalvBSL waiting for a connection"));
  EXPECT_TRUE(Logged("BSLCheck didn't get a response from the HalvBSL"));
}

TEST_F(BslConnectTest, AttachToAStartedLoader) {
  DSOpen(&host.channel, "COM3", 9600);
  host.connected = 1;
  host.retries = 3;
  line->Expect("\r").Reply("$");
  // A wrong answer to the attach starts a second round; the log counts 2 tries.
  line->Expect("P").Reply("x");
  line->Expect("\r").Reply("$");
  line->Expect("P").Reply("#");
  const uint64_t start = Now();
  EXPECT_EQ(BSLAttach(&host), 1);
  EXPECT_EQ(Now() - start, 200u + 175 + 175 + 200 + 175);
  EXPECT_TRUE(Logged("BSLAttach successful (2 tries)"));

  // Answering the probe with "?" ends the attach at once with success.
  line->Expect("\r").Reply("?\r");
  EXPECT_EQ(BSLAttach(&host), 1);
  EXPECT_TRUE(Logged("BSLAttach found the HalvBSL already active"));
}

TEST_F(BslConnectTest, AttachWithoutTriesSendsNothing) {
  DSOpen(&host.channel, "COM3", 9600);
  host.connected = 1;
  host.retries = 0;
  // With zero retries the attach fails with -22 before writing anything.
  EXPECT_EQ(BSLAttach(&host), -22);
  EXPECT_TRUE(line->Written().empty());
}

TEST_F(BslConnectTest, HandOffBorrowsAndHandBackReturnsThePort) {
  SerialChannel lender;
  ASSERT_EQ(DSOpen(&lender, "COM7", 9600), 1);
  // A null receive buffer or an empty name is refused with -11.
  EXPECT_EQ(BSLHandOff(&host, lender.port, nullptr, "COM7", false, 0), -11);
  EXPECT_EQ(BSLHandOff(&host, lender.port, lender.receive_buffer, "", false, 0), -11);
  EXPECT_TRUE(Logged("BSLHandOff called with some NULL parameters"));

  // A retry count of zero is replaced by 3, and the baud is taken from the lender's channel.
  EXPECT_EQ(BSLHandOff(&host, lender.port, lender.receive_buffer, "COM7", true, 0), 1);
  EXPECT_EQ(host.retries, 3u);
  EXPECT_EQ(host.channel.baud, 9600u);
  line->Expect(kVersionFrame).Reply("+5+\r");
  char reply[kBslReplyBufferMin];
  uint32_t elapsed = 0;
  // The result of 4 equals the length of the reply "+5+\r".
  EXPECT_EQ(BSLCommand(&host, 'g', nullptr, 0, '\r', reply, &elapsed), 4);
  // Handing back clears connected but leaves the lender's port open, so the following disconnect
  // has nothing to close and returns 0.
  EXPECT_EQ(BSLHandBack(&host), 1);
  EXPECT_FALSE(host.connected);
  EXPECT_TRUE(line->IsOpen());
  EXPECT_EQ(BSLDisconnect(&host), 0);
  EXPECT_TRUE(line->IsOpen());
  DSClose(&lender);
}

TEST_F(BslConnectTest, DisconnectOfABorrowedPortLeavesItOpen) {
  SerialChannel lender;
  ASSERT_EQ(DSOpen(&lender, "COM7", 9600), 1);
  {
    // The borrower is destroyed without BSLHandBack; the lender's port and receive buffer must
    // survive.
    HostBSL borrower(&log);
    BSLHandOff(&borrower, lender.port, lender.receive_buffer, "COM7", false, 3);
  }  // destroyed without a hand-back
  EXPECT_TRUE(line->IsOpen());
  EXPECT_NE(lender.receive_buffer, nullptr);
  DSClose(&lender);
}

// While the host borrows a port it opens none: opening would close the
// lender's port and leave the lender a pointer to a deleted one.
TEST_F(BslConnectTest, ConnectWhileBorrowingIsRefused) {
  SerialChannel lender;
  ASSERT_EQ(DSOpen(&lender, "COM7", 9600), 1);
  ASSERT_EQ(BSLHandOff(&host, lender.port, lender.receive_buffer, "COM7", false, 3), 1);
  // The refusal leaves the borrowed port in place and the host still connected.
  EXPECT_EQ(BSLConnect(&host, "COM3", 9600, false, 3), kBslPortInUse);
  EXPECT_EQ(line->OpenCount(), 1);
  EXPECT_TRUE(line->IsOpen());
  EXPECT_TRUE(host.connected);
  EXPECT_EQ(host.channel.port, lender.port);
  EXPECT_TRUE(Logged("HalvBSL: BSLConnect refused to open COM3 while the port COM7 is borrowed"));
  EXPECT_EQ(BSLHandBack(&host), 1);
  EXPECT_EQ(DSClose(&lender), 1);
}

// While the host holds a port it opened, it borrows none: its own would be
// left open and unreachable.
TEST_F(BslConnectTest, HandOffWhileHoldingAnOwnPortIsRefused) {
  line->Expect(kStart).Reply("?\r");
  line->Expect(kVersionFrame).Reply("+7+\r");
  ASSERT_EQ(BSLConnect(&host, "COM3", 9600, false, 3), 7);
  Port* own = host.channel.port;
  auto other_line = std::make_shared<ScriptLine>();
  ScriptBackend other(other_line);
  std::unique_ptr<Port> lent;
  ASSERT_EQ(other.Open("COM7", &lent), 1);
  char buffer[kReceiveBufferSize] = {};
  // The borrow is refused, and the host keeps its own port, which BSLDisconnect then closes while
  // the other line stays open.
  EXPECT_EQ(BSLHandOff(&host, lent.get(), buffer, "COM7", false, 3), kBslPortInUse);
  EXPECT_EQ(host.channel.port, own);
  EXPECT_TRUE(
      Logged("HalvBSL: BSLHandOff refused to borrow COM7 while the host holds the port COM3 open"));
  EXPECT_EQ(BSLDisconnect(&host), 1);
  EXPECT_FALSE(line->IsOpen());
  EXPECT_TRUE(other_line->IsOpen());
}

TEST_F(BslConnectTest, DisconnectClosesAndWaits) {
  line->Expect(kStart).Reply("?\r");
  line->Expect(kVersionFrame).Reply("+7+\r");
  ASSERT_EQ(BSLConnect(&host, "COM3", 9600, false, 3), 7);
  const uint64_t start = Now();
  // Closing waits 100 ms of virtual time; a second disconnect finds nothing open and returns 0.
  EXPECT_EQ(BSLDisconnect(&host), 1);
  EXPECT_EQ(Now() - start, 100u);
  EXPECT_FALSE(line->IsOpen());
  EXPECT_EQ(BSLDisconnect(&host), 0);
}

}  // namespace
}  // namespace halv
