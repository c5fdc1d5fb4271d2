// The HTTP client of the web services: one request at a time to the software
// server, waited for in a local event loop so that the window stays painted,
// with a time limit on silence and an overall deadline, so that neither a
// server that never answers nor one that trickles bytes forever can hang the
// window. Cookies are kept and redirects followed.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class QHttpMultiPart;
class QNetworkReply;

namespace halv {

// Which way a transfer goes, for the progress events.
enum class WorkMode { kReceiving, kSending };

// How long a request may take. Tests shorten them.
struct WebTimeLimits {
  // Nothing sent or received for this long ends the request.
  int silence_ms = 20000;
  // Once an upload's body is out, the server's script runs (it sends the
  // mail) before it answers: it may be silent this long.
  int reply_ms = 120000;
  // A GET from the first byte to the last, redirects included.
  int get_overall_ms = 60000;
  // An upload from the first byte to the answer's last: a body of several
  // megabytes on a slow line, then the script.
  int post_overall_ms = 900000;
};

struct WebAnswer {
  bool ok = false;
  QByteArray body;     // the answer's content (empty when it was discarded)
  QString error_text;  // why the request failed; empty on success
};

class WebClient : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultTimeLimitMs = WebTimeLimits{}.silence_ms;
  // An answer longer than this is refused, also when it is read only to be
  // dropped: nothing the updater asks for is anywhere near as long.
  static constexpr qsizetype kMaxAnswerBytes = 1 << 20;

  // Whether the user can work the windows while a request runs. Blocked
  // requests still keep the windows painted.
  enum class UserInput { kBlocked, kAllowed };

  explicit WebClient(QObject* parent = nullptr);

  // The server the next requests go to ("http://host[:port]").
  void SetServer(const QUrl& server) { server_ = server; }
  const QUrl& Server() const { return server_; }

  // How long the server may stay silent (nothing sent, nothing received)
  // before the request is given up.
  void SetTimeLimitMs(int ms) { limits_.silence_ms = ms > 0 ? ms : kDefaultTimeLimitMs; }
  int TimeLimitMs() const { return limits_.silence_ms; }
  // All the limits at once; a value of 0 or less keeps the default.
  void SetTimeLimits(const WebTimeLimits& limits);
  const WebTimeLimits& TimeLimits() const { return limits_; }

  // GET of a path on the server; with keep_body false the answer is read and
  // dropped (a reachability check).
  WebAnswer Get(const QString& path, UserInput input, bool keep_body = true);
  // POST of a multipart body. The body goes with the request and is deleted
  // with it: the network code may still hold it when the request ends.
  WebAnswer Post(const QString& path, std::unique_ptr<QHttpMultiPart> body, UserInput input);

  bool Busy() const { return !reply_.isNull(); }
  // Ends the request in flight, if any; it then fails with "cancelled".
  // The client serves one request at a time: a second one while Busy() fails
  // at once, so callers check Busy() first and refuse with their own words.
  void CloseConnection();

 Q_SIGNALS:
  // Progress of the request in flight. WorkBegin(kSending) comes once when the
  // body starts to go out, WorkEnd(kSending) once when it is out or the
  // request ended; WorkEnd(kReceiving) ends every request.
  void WorkBegin(halv::WorkMode mode, qint64 total);
  void Work(halv::WorkMode mode, qint64 count);
  void WorkEnd(halv::WorkMode mode);

 private:
  bool CheckCanStart(WebAnswer* answer) const;
  QNetworkRequest MakeRequest(const QString& path) const;
  WebAnswer Wait(QNetworkReply* reply, UserInput input, bool keep_body, int overall_ms);

  QNetworkAccessManager manager_;
  QUrl server_;
  WebTimeLimits limits_;
  QPointer<QNetworkReply> reply_;
};

}  // namespace halv
