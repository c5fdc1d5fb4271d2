// The HTTP client against hostile servers of the test's own on 127.0.0.1:
// answers that trickle forever, that never end, that are too long even when
// they are only dropped, and a feedback script that takes its time. The
// limits are shortened so that every case ends within a few seconds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHttpMultiPart>

#include "web/loopback_server.h"
#include "web/web_client.h"

namespace halv::test {
namespace {

constexpr int kSilenceMs = 300;
constexpr int kDeadlineMs = 600;
// The trickling servers stop by themselves well after every deadline, so that
// a client without a deadline fails these tests instead of hanging them.
constexpr int kTrickleIntervalMs = 20;
constexpr int kTrickleChunks = 300;  // 6 s

class WebClientTest : public ::testing::Test {
 protected:
  WebClientTest() {
    WebTimeLimits limits;
    limits.silence_ms = kSilenceMs;
    limits.reply_ms = 1000;
    limits.get_overall_ms = kDeadlineMs;
    limits.post_overall_ms = 3000;
    client_.SetTimeLimits(limits);
  }

  // The request, timed.
  WebAnswer Get(LoopbackServer& server, bool keep_body) {
    client_.SetServer(QUrl("http://" + server.HostAndPort()));
    QElapsedTimer timer;
    timer.start();
    WebAnswer answer = client_.Get("/", WebClient::UserInput::kBlocked, keep_body);
    elapsed_ms_ = timer.elapsed();
    return answer;
  }
  WebAnswer Post(LoopbackServer& server) {
    client_.SetServer(QUrl("http://" + server.HostAndPort()));
    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"Feedback\"");
    part.setBody("It works.");
    body->append(part);
    QElapsedTimer timer;
    timer.start();
    WebAnswer answer =
        client_.Post("/php-bin/app_feedback.php", std::move(body), WebClient::UserInput::kAllowed);
    elapsed_ms_ = timer.elapsed();
    return answer;
  }

  WebClient client_;
  qint64 elapsed_ms_ = 0;
};

// A server that keeps sending a little, never enough and never silent for
// long, is given up at the request's deadline, whether the answer is kept
// (the version check) or dropped (the reachability check).
TEST_F(WebClientTest, AnAnswerThatNeverEndsMeetsTheDeadline) {
  struct Case {
    const char* name;
    HttpAnswer answer;
  } cases[] = {
      {"long body", HttpAnswer::Trickle("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n1.26 ",
                                        "x", kTrickleIntervalMs, kTrickleChunks)},
      {"endless chunks",
       HttpAnswer::Trickle("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n",
                           kTrickleIntervalMs, kTrickleChunks)},
      {"no length", HttpAnswer::Trickle("HTTP/1.1 200 OK\r\n\r\n", QByteArray(1, '\0'),
                                        kTrickleIntervalMs, kTrickleChunks)},
  };
  for (const Case& c : cases) {
    for (bool keep_body : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep_body ? ", kept" : ", dropped"));
      LoopbackServer server([&](const HttpRequest&) { return c.answer; });
      const WebAnswer answer = Get(server, keep_body);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error_text, "The request did not end within 600 ms.");
      EXPECT_GE(elapsed_ms_, kDeadlineMs * 9 / 10);  // coarse timers may fire a little early
      EXPECT_LT(elapsed_ms_, 4000);
      EXPECT_FALSE(client_.Busy());
    }
  }
}

// Headers that never end: nothing counts as progress, so the silence limit
// (or the toolkit's own header limit) ends the request.
TEST_F(WebClientTest, HeadersThatNeverEndFail) {
  LoopbackServer server([](const HttpRequest&) {
    return HttpAnswer::Trickle("HTTP/1.1 200 OK\r\n", "X-Filler: aaaaaaaaaaaaaaaa\r\n",
                               kTrickleIntervalMs, kTrickleChunks);
  });
  const WebAnswer answer = Get(server, true);
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.error_text.isEmpty());
  EXPECT_LT(elapsed_ms_, 4000);
}

// The reachability check drops what it reads, but counts it: an answer over
// the limit fails there too, however it comes.
TEST_F(WebClientTest, DroppedAnswersCountAgainstTheSizeLimit) {
  const QByteArray limit(WebClient::kMaxAnswerBytes, 'x');
  struct Case {
    const char* name;
    HttpAnswer answer;
    bool ok;
  } cases[] = {
      {"at the limit", HttpAnswer::Ok(limit), true},
      {"one byte over", HttpAnswer::Ok(limit + 'x'), false},
      {"a flood without a length",
       HttpAnswer::Trickle("HTTP/1.1 200 OK\r\n\r\n", QByteArray(256 * 1024, '\xff'), 1, 20),
       false},
  };
  for (const Case& c : cases) {
    for (bool keep_body : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep_body ? ", kept" : ", dropped"));
      LoopbackServer server([&](const HttpRequest&) { return c.answer; });
      const WebAnswer answer = Get(server, keep_body);
      EXPECT_EQ(answer.ok, c.ok) << answer.error_text.toStdString();
      if (c.ok) {
        EXPECT_EQ(answer.body.size(), keep_body ? WebClient::kMaxAnswerBytes : 0);
      } else {
        EXPECT_EQ(answer.error_text, "The server's answer is longer than 1048576 bytes.");
        EXPECT_TRUE(answer.body.isEmpty());
      }
    }
  }
}

TEST_F(WebClientTest, BinaryAnswersArriveAsSent) {
  const QByteArray binary("\0\xff\r\n\x1a\0 http://", 13);
  LoopbackServer server([&](const HttpRequest&) { return HttpAnswer::Ok(binary); });
  const WebAnswer answer = Get(server, true);
  ASSERT_TRUE(answer.ok) << answer.error_text.toStdString();
  EXPECT_EQ(answer.body, binary);
}

// Once the upload's body is out, the feedback script sends the mail before
// it answers: it may take longer than the silence allowed between chunks.
TEST_F(WebClientTest, TheUploadsReplyMayTakeLongerThanTheSilenceLimit) {
  LoopbackServer slow(
      [](const HttpRequest&) { return HttpAnswer::Late(800, HttpAnswer::Ok("Script Completed")); });
  const WebAnswer answer = Post(slow);
  ASSERT_TRUE(answer.ok) << answer.error_text.toStdString();
  EXPECT_EQ(answer.body, "Script Completed");
  ASSERT_EQ(slow.Requests().size(), 1);

  // The reply's own limit still ends a script that never answers.
  LoopbackServer silent([](const HttpRequest&) { return HttpAnswer::Silent(); });
  const WebAnswer none = Post(silent);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error_text, "The server did not answer within 1000 ms.");
  EXPECT_GE(elapsed_ms_, 900);
  EXPECT_LT(elapsed_ms_, 4000);

  // A GET has no such allowance.
  LoopbackServer late_page(
      [](const HttpRequest&) { return HttpAnswer::Late(800, HttpAnswer::Ok("page")); });
  const WebAnswer page = Get(late_page, true);
  EXPECT_FALSE(page.ok);
  EXPECT_EQ(page.error_text, "The server did not answer within 300 ms.");
}

// A second request while one runs fails at once, without touching the first.
TEST_F(WebClientTest, OneRequestAtATime) {
  LoopbackServer server(
      [](const HttpRequest&) { return HttpAnswer::Late(100, HttpAnswer::Ok("first")); });
  WebAnswer second;
  bool second_done = false;
  server.on_bytes = [&](qint64) {
    if (second_done) return;
    second_done = true;
    EXPECT_TRUE(client_.Busy());
    second = client_.Get("/other", WebClient::UserInput::kBlocked);
  };
  const WebAnswer first = Get(server, true);
  EXPECT_TRUE(first.ok) << first.error_text.toStdString();
  EXPECT_EQ(first.body, "first");
  ASSERT_TRUE(second_done);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(server.Requests().size(), 1);
}

}  // namespace
}  // namespace halv::test
