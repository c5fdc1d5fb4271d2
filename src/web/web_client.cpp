/*
 * Runs one HTTP request at a time through its own network manager and waits for it in a local
 * event loop. Get and Post first refuse a busy client or a server without a host. They then build
 * the request with fixed headers and hand the reply to Wait. Wait arms a silence timer and an
 * overall deadline, checks the answer's size against a cap, and emits the progress signals. It
 * turns the outcome into one WebAnswer with a single error text. reply_ holds the reply while Wait
 * runs; Busy and CloseConnection rely on it.
 */
#include "web/web_client.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTimer>

namespace halv {
namespace {

// The headers every request of the updater carries, as the server expects them.
constexpr const char* kAccept = "text/html, */*";
// Sent as the User-Agent header of every request.
constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
// Applied to each request as its redirect limit.
constexpr int kMaxRedirects = 10;

}  // namespace

WebClient::WebClient(QObject* parent) : QObject(parent) {
  // The jar is owned by the manager, so cookies carry over between this client's requests.
  manager_.setCookieJar(new QNetworkCookieJar(&manager_));
  // Redirects are followed except those from https down to http.
  manager_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void WebClient::SetTimeLimits(const WebTimeLimits& limits) {
  const WebTimeLimits defaults;
  // Each limit of 0 or less falls back to its own default: silence_ms 0 becomes 20000, while a
  // reply_ms of 500 stays 500.
  auto pick = [](int value, int fallback) { return value > 0 ? value : fallback; };
  limits_.silence_ms = pick(limits.silence_ms, defaults.silence_ms);
  limits_.reply_ms = pick(limits.reply_ms, defaults.reply_ms);
  limits_.get_overall_ms = pick(limits.get_overall_ms, defaults.get_overall_ms);
  limits_.post_overall_ms = pick(limits.post_overall_ms, defaults.post_overall_ms);
}

bool WebClient::CheckCanStart(WebAnswer* answer) const {
  // Busy is checked first. In both refusals the answer keeps ok false and carries only the reason.
  if (Busy()) {
    answer->error_text = QStringLiteral("Another request to the server is still running.");
    return false;
  }
  // An empty URL, or one without a host, is refused before any network call.
  if (!server_.isValid() || server_.host().isEmpty()) {
    answer->error_text = QStringLiteral(
        "The server address is not valid (HALVBSL_SERVER must name a host and "
        "an optional port).");
    return false;
  }
  return true;
}

QNetworkRequest WebClient::MakeRequest(const QString& path) const {
  QUrl url = server_;
  // setPath replaces any path the server URL had and keeps its scheme, host and port.
  url.setPath(path);
  QNetworkRequest request(url);
  request.setRawHeader("Accept", kAccept);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  return request;
}

WebAnswer WebClient::Get(const QString& path, UserInput input, bool keep_body) {
  WebAnswer answer;
  if (!CheckCanStart(&answer)) return answer;
  return Wait(manager_.get(MakeRequest(path)), input, keep_body, limits_.get_overall_ms);
}

WebAnswer WebClient::Post(const QString& path, std::unique_ptr<QHttpMultiPart> body,
                          UserInput input) {
  WebAnswer answer;
  if (!CheckCanStart(&answer)) return answer;
  QNetworkReply* reply = manager_.post(MakeRequest(path), body.get());
  // The multipart body is handed to the reply only after post, since the reply must exist first.
  // It then lives as long as the request and is deleted with it.
  body.release()->setParent(reply);
  return Wait(reply, input, true, limits_.post_overall_ms);
}

void WebClient::CloseConnection() {
  // Aborting finishes the reply, which quits Wait's loop; the answer then carries the reply's
  // error string.
  if (reply_) reply_->abort();
}

WebAnswer WebClient::Wait(QNetworkReply* reply, UserInput input, bool keep_body, int overall_ms) {
  // Set before the loop runs, so Busy() is true for the whole wait.
  reply_ = reply;
  WebAnswer answer;
  bool timed_out = false;
  bool past_deadline = false;
  bool too_long = false;
  bool send_begun = false;
  bool send_ended = false;
  qint64 received = 0;  // counted also when the bytes are dropped

  // Every connection below ends with this function: the lambdas hold locals.
  QObject scope;
  QEventLoop loop;
  // A single-shot timer restarted by every sign of progress. It fires only after a full interval
  // with nothing sent or received.
  QTimer silence;
  silence.setSingleShot(true);
  silence.setInterval(limits_.silence_ms);
  connect(&silence, &QTimer::timeout, &scope, [&] {
    timed_out = true;
    reply->abort();
  });
  // A server that keeps sending a little, never enough, is not silent.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setInterval(overall_ms);
  connect(&deadline, &QTimer::timeout, &scope, [&] {
    past_deadline = true;
    reply->abort();
  });
  // Starting the silence timer here also counts outgoing bytes as progress.
  connect(reply, &QNetworkReply::uploadProgress, &scope, [&](qint64 sent, qint64 total) {
    if (total <= 0 || send_ended) return;  // nothing to send, or already sent
    silence.start();
    if (!send_begun) {
      send_begun = true;
      Q_EMIT WorkBegin(WorkMode::kSending, total);
    }
    Q_EMIT Work(WorkMode::kSending, sent);
    if (sent >= total) {
      send_ended = true;
      // The body is out: the script now works before it answers.
      silence.setInterval(limits_.reply_ms);
      silence.start();
      Q_EMIT WorkEnd(WorkMode::kSending);
    }
  });
  // Incoming bytes restart the silence timer.
  connect(reply, &QNetworkReply::downloadProgress, &scope, [&](qint64 count, qint64) {
    silence.start();
    Q_EMIT Work(WorkMode::kReceiving, count);
  });
  connect(reply, &QNetworkReply::readyRead, &scope, [&] {
    // Each chunk is read at once, so the reply's buffer does not grow. The bytes count toward the
    // cap even when keep_body is false.
    const QByteArray chunk = reply->readAll();
    received += chunk.size();
    if (received > kMaxAnswerBytes) {
      too_long = true;
      reply->abort();
      return;
    }
    if (keep_body) answer.body += chunk;
  });
  // An abort also emits finished, so every timer and cap path ends the loop here.
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

  silence.start();
  deadline.start();
  // A reply that is already finished has emitted finished, so exec would wait for a quit that
  // never comes.
  if (!reply->isFinished()) {
    // Blocked requests drop input events but still handle paints and timers.
    loop.exec(input == UserInput::kBlocked ? QEventLoop::ExcludeUserInputEvents
                                           : QEventLoop::AllEvents);
  }
  // Stopping the timers keeps them from firing on a reply that is going away.
  silence.stop();
  deadline.stop();
  // The loop also ends when the application quits: a request that has not
  // finished by then has failed, whatever arrived of it.
  const bool interrupted = !reply->isFinished();
  if (interrupted) reply->abort();

  // Pairs the WorkBegin of an upload that was cut before its body was out.
  if (send_begun && !send_ended) emit WorkEnd(WorkMode::kSending);
  if (reply->error() == QNetworkReply::NoError && !too_long && !interrupted) {
    // Picks up bytes that readyRead did not deliver and counts them too. With a 1048576-byte cap,
    // 1048000 bytes received plus 1000 left over gives too_long.
    const QByteArray rest = reply->readAll();
    received += rest.size();
    if (received > kMaxAnswerBytes) {
      too_long = true;
    } else if (keep_body) {
      answer.body += rest;
    }
    answer.ok = !too_long;
  }
  // What arrived of a failed answer is no answer.
  if (!answer.ok) answer.body.clear();
  // The first matching reason wins. A timeout or the cap therefore reports its own words rather
  // than the error string of the abort it caused.
  if (past_deadline) {
    answer.error_text = QStringLiteral("The request did not end within %1 ms.").arg(overall_ms);
  } else if (timed_out) {
    answer.error_text =
        QStringLiteral("The server did not answer within %1 ms.").arg(silence.interval());
  } else if (interrupted) {
    answer.error_text = QStringLiteral("The request was interrupted: the program is closing.");
  } else if (too_long) {
    answer.error_text =
        QStringLiteral("The server's answer is longer than %1 bytes.").arg(kMaxAnswerBytes);
  } else if (!answer.ok) {
    answer.error_text = reply->errorString();
  }
  // Cleared before returning, so the client is not Busy when the caller gets the answer.
  reply_.clear();
  // Deleted later because the reply may still be delivering its own signals.
  reply->deleteLater();
  // Every request that reached Wait ends with this signal, failed ones included.
  Q_EMIT WorkEnd(WorkMode::kReceiving);
  return answer;
}

}  // namespace halv
