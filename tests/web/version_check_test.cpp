// The newer-version check against servers of the test's own on 127.0.0.1.
#include "web/version_check.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "web/fake_desktop.h"
#include "web/feedback_form.h"
#include "web/loopback_server.h"
#include "web/version_paths.h"

namespace halv::test {
namespace {

// Maps a kind number, plus a sensor word for some kinds, to the server path; an empty expected
// path means no check is made. Kind 10 depends on the word and gives nothing without one, kind 24
// ignores it, and the out-of-range kinds -1 and 25 give nothing.
TEST(VersionFinderPath, FollowsTheKindTable) {
  struct Case {
    int kind;
    const char* sensor_word;
    const char* path;
  } cases[] = {
      {0, "", ""},  // unknown: never checks
      {1, "", "/versionfinder/Lagan-Firmware.html"},
      {5, "", ""},  // Webpost
      {7, "", "/versionfinder/thermik-firmware.html"},
      {8, "", "/versionfinder/RAYLOFirmware.txt"},
      {10, "CelvaB", "/versionfinder/CelvaB-Firmware.txt"},  // by the sensor type
      {10, "", ""},                                          // no sensor type chosen
      {15, "", "/versionfinder/HydrelQ.txt"},
      {16, "", "/versionfinder/HYVFirmware.txt"},
      {23, "", ""},
      {24, "ignored", "/versionfinder/Pumatic-Firmware.txt"},
      {-1, "", ""},
      {25, "", ""},
  };
  for (const Case& c : cases) {
    // The kind is streamed into the failure message so a failing row can be told apart.
    EXPECT_EQ(VersionFinderPath(c.kind, c.sensor_word), c.path) << "kind " << c.kind;
  }
}

// The cases expect a version before the whitespace and a link after it, in hundredths: "1.25"
// gives 125, a lone digit "2" gives 200, a whole "10" stays 10, and "150.4" gives 150. Only http
// and https links without spaces count as web addresses, and the .exe link is the one case marked
// as a download.
TEST(ParseVersionAnswer, ReadsVersionAndLink) {
  // 17 characters of prefix plus 2000 filler characters, long enough to test the cut at 999.
  const QByteArray long_link = "http://s.example/" + QByteArray(2000, 'a');
  struct Case {
    QByteArray answer;
    int32_t code;
    uint32_t version;
    const char* link;
    bool web_address;
    bool download;
  } cases[] = {
      {"1.25 http://s.example/p.html", 1, 125, "http://s.example/p.html", true, false},
      {"125\thttp://s.example/Setup.exe\r\n", 1, 125, "http://s.example/Setup.exe", true, true},
      {"2 https://s.example/", 1, 200, "https://s.example/", true, false},  // a single digit: 2.00
      {"10 http://s.example/", 1, 10, "http://s.example/", true, false},    // whole and 10 or more
      {"9 http://s.example/", 1, 900, "http://s.example/", true, false},
      {"150.4 http://s.example/", 1, 150, "http://s.example/", true, false},
      {"1.06  \t http://s.example/", 1, 106, "http://s.example/", true, false},
      {"http://s.example/", kVersionParseError, 0, "", false, false},  // nothing before the link
      {" http://s.example/", kVersionParseError, 0, "", false, false},
      {"1.25 no link at all", kVersionParseError, 0, "", false, false},
      {"", kVersionParseError, 0, "", false, false},
      {"one http://s.example/", kVersionParseError, 0, "", false, false},
      {"-5 http://s.example/", kVersionParseError, 0, "", false, false},  // no negative versions
      {"1e400 http://s.example/", kVersionParseError, 0, "", false, false},
      {QByteArray("\xff\xfe\x00\x01", 4), kVersionParseError, 0, "", false, false},
      // A version with a link that is no web address: read, but never to be opened.
      {"1.25 httpx://s.example/", 1, 125, "httpx://s.example/", false, false},
      {"1.25 file:///usr/bin/http", kVersionParseError, 0, "", false, false},  // no version
      {"1.25 http:/usr/bin/xterm", 1, 125, "http:/usr/bin/xterm", false, false},
      {"1.25 http://s.example/a b", 1, 125, "http://s.example/a b", false, false},
      {QByteArray("1.25\0http://s.example/\0\xff", 24), 1, 125, "", false, false},
  };
  for (const Case& c : cases) {
    const VersionAnswer answer = ParseVersionAnswer(c.answer);
    EXPECT_EQ(answer.code, c.code) << c.answer.toStdString();
    EXPECT_EQ(answer.version, c.version) << c.answer.toStdString();
    // The link is compared only when the case names one, so the row with embedded zero bytes
    // checks only code, version and flags.
    if (*c.link != '\0') {
      EXPECT_EQ(answer.link, QString(c.link)) << c.answer.toStdString();
    }
    EXPECT_EQ(answer.web_address, c.web_address) << c.answer.toStdString();
    EXPECT_EQ(answer.download, c.download) << c.answer.toStdString();
  }

  // The link is cut to 999 characters.
  const VersionAnswer cut = ParseVersionAnswer("1.25 " + long_link);
  // "1.25 " plus the 2017-character link still parses, with the link keeping its first 999
  // characters.
  EXPECT_EQ(cut.code, 1);
  EXPECT_EQ(cut.link, QString::fromLatin1(long_link.left(999)));
}

// client_ and desktop_ persist across every check within one test, so tests that check several
// times clear desktop_.boxes first.
class VersionCheckTest : public ::testing::Test {
 protected:
  // Starts a server that answers every request with the same body, alive only for this one check;
  // updater 125 makes a "1.25" answer equal.
  std::optional<uint32_t> Check(const QByteArray& answer, bool quiet, uint32_t updater = 125) {
    LoopbackServer server([&](const HttpRequest&) { return HttpAnswer::Ok(answer); });
    return CheckWith(server, quiet, updater);
  }
  std::optional<uint32_t> CheckWith(LoopbackServer& server, bool quiet, uint32_t updater = 125) {
    // The variable points the check at this server only for the duration of the call and is
    // restored afterwards.
    ScopedServerVariable variable(server.HostAndPort());
    const VersionCheckRequest request{updater, "/versionfinder/Pumatic-Firmware.txt", quiet,
                                      "Pumatic Firmware Updater"};
    return CheckForNewerVersion(client_, desktop_, request, nullptr);
  }

  WebClient client_;
  FakeDesktop desktop_;
};

TEST_F(VersionCheckTest, SendsTheRequestLineAndHeaders) {
  LoopbackServer server(
      [](const HttpRequest&) { return HttpAnswer::Ok("1.06 http://s.example/"); });
  // Updater 106 against a "1.06" answer is equal, and the check returns the version it read, 106.
  EXPECT_EQ(CheckWith(server, true, 106), 106u);
  ASSERT_EQ(server.Requests().size(), 1);
  const HttpRequest& request = server.Requests()[0];
  EXPECT_EQ(request.request_line, "GET /versionfinder/Pumatic-Firmware.txt HTTP/1.1");
  // The Host header must carry the server's own host and port, the same string HALVBSL_SERVER was
  // set to.
  EXPECT_EQ(request.Header("Host"), server.HostAndPort().toUtf8());
  EXPECT_EQ(request.Header("Accept"), "text/html, */*");
  EXPECT_EQ(request.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
}

TEST_F(VersionCheckTest, NoRequestWithoutPathOrVersion) {
  LoopbackServer server(
      [](const HttpRequest&) { return HttpAnswer::Ok("9.99 http://s.example/"); });
  ScopedServerVariable variable(server.HostAndPort());
  // An empty path or a version of 0 ends the check with nullopt before any request is sent or box
  // is shown.
  EXPECT_EQ(CheckForNewerVersion(client_, desktop_, {106, "", false, "U"}, nullptr), std::nullopt);
  EXPECT_EQ(CheckForNewerVersion(client_, desktop_, {0, "/v.txt", false, "U"}, nullptr),
            std::nullopt);
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(desktop_.boxes.empty());
}

// The start of the full-check connection failure text; the failure test expects "\n\nError: " and
// a reason after it.
const QString kConnectionStart =
    "Error connecting to QUORRIN Group's version check service.\n"
    "This feature requires your computer to be connected \n"
    "to the internet.\n"
    "\n\nPlease make a connection to the internet and try again.";

// With the updater at 1.25, a newer 1.26 asks a question even when quiet, the .exe link getting
// the download question and the .html link the page question naming it. An equal or older version,
// or an answer that fails to parse, shows a box only in a full check.
TEST_F(VersionCheckTest, OutcomesOfQuietAndFullChecks) {
  const QString download_question =
      "There is newer version of Pumatic Firmware Updater available for download."
      "\n\nWould you like to download this new version with your web browser now?";
  const QString page_question =
      "There is information about a newer version of Pumatic Firmware Updater\n"
      "available at http://s.example/new.html"
      "\n\nWould you like to visit this page with your web browser now?";
  const QString latest = "You are using the latest version of Pumatic Firmware Updater.";
  const QString newer =
      "You are running a newer version of Pumatic Firmware Updater\n"
      "than is available from QUORRIN Group's web site.";
  const QString parse =
      "Error parsing the version information returned by \n"
      "QUORRIN Group's version check service.\n"
      "[error -1002]\n\nPlease try again or contact QUORRIN for help.";
  struct Case {
    const char* answer;
    bool quiet;
    QString text;  // empty: nothing shown
    const char* caption;
    BoxIcon icon;
    bool question;
  } cases[] = {
      {"1.26 http://s.example/Setup.exe", true, download_question, "New Version Available",
       BoxIcon::kInformation, true},
      {"1.26 http://s.example/Setup.exe", false, download_question, "New Version Available",
       BoxIcon::kInformation, true},
      {"1.26 http://s.example/new.html", true, page_question, "New Version Available",
       BoxIcon::kInformation, true},
      {"1.26 http://s.example/new.html", false, page_question, "New Version Available",
       BoxIcon::kInformation, true},
      {"1.25 http://s.example/", true, "", "", BoxIcon::kInformation, false},
      {"1.25 http://s.example/", false, latest, "Version Finder", BoxIcon::kInformation, false},
      {"1.24 http://s.example/", true, "", "", BoxIcon::kInformation, false},
      {"1.24 http://s.example/", false, newer, "Version Finder", BoxIcon::kInformation, false},
      {"no link", true, "", "", BoxIcon::kInformation, false},
      {"no link", false, parse, "Version Check Error", BoxIcon::kError, false},
  };
  for (const Case& c : cases) {
    // desktop_ is shared by every row, so each case starts from no boxes; the return value of
    // Check is not checked here.
    desktop_.boxes.clear();
    Check(c.answer, c.quiet);
    SCOPED_TRACE(std::string(c.answer) + (c.quiet ? " quiet" : " full"));
    if (c.text.isEmpty()) {
      EXPECT_TRUE(desktop_.boxes.empty());
      continue;
    }
    ASSERT_EQ(desktop_.boxes.size(), 1u);
    EXPECT_EQ(desktop_.boxes[0].text, c.text);
    EXPECT_EQ(desktop_.boxes[0].caption, QString(c.caption));
    EXPECT_EQ(desktop_.boxes[0].icon, c.icon);
    EXPECT_EQ(desktop_.boxes[0].question, c.question);
  }
  EXPECT_TRUE(desktop_.opened.empty());  // every question was answered No
}

// A link that is no web address is never offered, but it does not spoil the
// answer when there is nothing newer to offer.
TEST_F(VersionCheckTest, TheVersionsAreComparedBeforeTheLinkIsJudged) {
  // The fake desktop says Yes here, so an empty opened list at the end proves that no link was
  // ever offered.
  desktop_.answer_yes = true;
  struct Case {
    const char* answer;
    bool quiet;
    std::optional<uint32_t> found;
    const char* caption;  // empty: nothing shown
    const char* text_start;
  } cases[] = {
      {"1.25 http://s.example/a b", false, 125u, "Version Finder",
       "You are using the latest version of "},
      {"1.25 http:/usr/bin/xterm", true, 125u, "", ""},
      {"1.20 httpx://s.example/", false, 120u, "Version Finder",
       "You are running a newer version of "},
      {"1.26 http:/usr/bin/xterm", false, std::nullopt, "Version Check Error",
       "Error parsing the version information returned by \n"},
      {"1.26 http:/usr/bin/xterm", true, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.quiet ? " quiet" : " full"));
    desktop_.boxes.clear();
    // An equal or older version is returned even with a link that is no web address, while a newer
    // one with such a link fails like a parse error, shown only in a full check.
    EXPECT_EQ(Check(c.answer, c.quiet), c.found);
    if (*c.caption == '\0') {
      EXPECT_TRUE(desktop_.boxes.empty());
      continue;
    }
    ASSERT_EQ(desktop_.boxes.size(), 1u);
    EXPECT_EQ(desktop_.boxes[0].caption, QString(c.caption));
    EXPECT_TRUE(desktop_.boxes[0].text.startsWith(c.text_start))
        << desktop_.boxes[0].text.toStdString();
    EXPECT_FALSE(desktop_.boxes[0].question);
  }
  EXPECT_TRUE(desktop_.opened.empty());
}

TEST_F(VersionCheckTest, YesOpensTheLinkAndReportsALaunchFailureEvenWhenQuiet) {
  desktop_.answer_yes = true;
  // Quiet, yet the newer version still asks; Yes opens the link and returns 200, and the question
  // is the only box.
  EXPECT_EQ(Check("2.00 http://s.example/Setup.exe", true), 200u);
  ASSERT_EQ(desktop_.opened.size(), 1u);
  EXPECT_EQ(desktop_.opened[0], QUrl("http://s.example/Setup.exe"));
  EXPECT_EQ(desktop_.boxes.size(), 1u);

  desktop_.boxes.clear();
  // With the browser failing, the question and a launch warning naming the link both appear, even
  // for a quiet check.
  desktop_.browser_works = false;
  Check("2.00 http://s.example/Setup.exe", true);
  ASSERT_EQ(desktop_.boxes.size(), 2u);
  EXPECT_EQ(desktop_.boxes[1].text,
            "Pumatic Firmware Updater had trouble launching your web browser.\n"
            "Please try manually going to:\nhttp://s.example/Setup.exe");
  EXPECT_EQ(desktop_.boxes[1].caption, "Web Browser Launch Error");
  EXPECT_EQ(desktop_.boxes[1].icon, BoxIcon::kWarning);
}

TEST_F(VersionCheckTest, FollowsARedirect) {
  // The first request is sent to a relative location, and the client's second request must go to
  // that path for 1.30 to be read.
  LoopbackServer server([](const HttpRequest& request) {
    if (request.request_line.startsWith("GET /versionfinder/")) {
      return HttpAnswer::Redirect("/moved/Pumatic.txt");
    }
    return HttpAnswer::Ok("1.30 http://s.example/");
  });
  EXPECT_EQ(CheckWith(server, false), 130u);
  ASSERT_EQ(server.Requests().size(), 2);
  EXPECT_EQ(server.Requests()[1].request_line, "GET /moved/Pumatic.txt HTTP/1.1");
}

// Every failure of the request is -1001: a full check shows the connection
// message with the reason, a quiet check shows nothing.
TEST_F(VersionCheckTest, FailedRequestsShowTheConnectionMessage) {
  // 300 ms lets the silent server fail quickly; the 5000 ms bound below shows that no case hangs
  // the check.
  client_.SetTimeLimitMs(300);
  struct Case {
    const char* name;
    HttpAnswer answer;
    const char* reason;  // part of the "Error: " line
  } cases[] = {
      {"closed", HttpAnswer::Close(), ""},
      {"silent", HttpAnswer::Silent(), "The server did not answer within 300 ms."},
      {"truncated",
       HttpAnswer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n1.26 http://s.exa"), ""},
      {"not found", HttpAnswer::Status(404, "Not Found"), "Not Found"},
      {"too long", HttpAnswer::Ok(QByteArray(WebClient::kMaxAnswerBytes + 1, 'x')),
       "longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool quiet : {true, false}) {
      desktop_.boxes.clear();
      // A fresh server for each round keeps the request counts and any leftover bytes of earlier
      // rounds apart.
      LoopbackServer server([&](const HttpRequest&) { return c.answer; });
      QElapsedTimer elapsed;
      elapsed.start();
      EXPECT_EQ(CheckWith(server, quiet), std::nullopt);
      EXPECT_LT(elapsed.elapsed(), 5000);
      if (quiet) {
        EXPECT_TRUE(desktop_.boxes.empty());
        continue;
      }
      ASSERT_EQ(desktop_.boxes.size(), 1u);
      EXPECT_TRUE(desktop_.boxes[0].text.startsWith(kConnectionStart + "\n\nError: "))
          << desktop_.boxes[0].text.toStdString();
      // An empty reason is contained in any text, so rows without one check only the common start.
      EXPECT_TRUE(desktop_.boxes[0].text.contains(c.reason))
          << desktop_.boxes[0].text.toStdString();
      EXPECT_EQ(desktop_.boxes[0].caption, "Version Check Error");
      EXPECT_EQ(desktop_.boxes[0].icon, BoxIcon::kError);
    }
  }
}

TEST_F(VersionCheckTest, ABadServerVariableFailsClearly) {
  // A value with a path after the port makes the check fail with a box that names the variable.
  ScopedServerVariable variable("127.0.0.1:80/path");
  EXPECT_EQ(CheckForNewerVersion(client_, desktop_, {106, "/v.txt", false, "U"}, nullptr),
            std::nullopt);
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_TRUE(desktop_.boxes[0].text.contains("HALVBSL_SERVER"));
}

TEST_F(VersionCheckTest, TheFeedbackWindowLendsItsClientAndBoxes) {
  LoopbackServer server(
      [](const HttpRequest&) { return HttpAnswer::Ok("1.06 http://s.example/"); });
  ScopedServerVariable variable(server.HostAndPort());
  // The form is built on desktop_, and the box it shows lands there, so its check uses this
  // desktop for its boxes.
  frmWeb form(nullptr, &desktop_);
  // A full check of an equal version returns 106 and shows the single "Version Finder" box.
  EXPECT_EQ(form.CheckForNewerVersion(106, "/versionfinder/Pumatic-Firmware.txt", false, "U"),
            106u);
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].caption, "Version Finder");
}

}  // namespace
}  // namespace halv::test
