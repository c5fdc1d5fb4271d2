/*
 * Reads the version service's one-line answer and runs the newer-version check. The answer is
 * split at its first "http" into a version in hundredths and a link. CheckForNewerVersion fetches
 * that answer with user input blocked, then logs each failure and shows it unless the request is
 * quiet. It offers the link only when the server's version is newer than the updater's and the
 * link is an http or https address. The version found is returned whether or not it was offered.
 */
#include "web/version_check.h"

#include <QUrl>
#include <cmath>
#include <limits>

#include "web/web_constants.h"

namespace halv {
namespace {

constexpr const char* kLogTag = "HalvBSL frmWeb";
// Caps the link at 999 characters counted from "http"; a longer tail is cut before the trailing
// blanks are trimmed.
constexpr qsizetype kMaxLinkLength = 999;

// Drops only trailing whitespace, so a leading blank in the version text still reaches
// ReadVersion.
QString TrimRight(QString text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  text.truncate(end);
  return text;
}

// The version text in hundredths, or nothing when it is not a number.
std::optional<uint32_t> ReadVersion(const QString& text) {
  // A whole number of 10 or more is taken as hundredths already: "125" gives 125. A single digit
  // such as "5" falls through to the decimal reading and gives 500.
  bool whole = false;
  const qlonglong number = text.toLongLong(&whole, 10);
  if (whole && number >= 10) {
    // An oversized whole number is refused here instead of being narrowed.
    if (number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(number);
  }
  bool decimal = false;
  // Empty text fails both readings and yields nothing, so an answer that starts with "http" is a
  // parse error.
  double value = text.toDouble(&decimal);
  // "inf" and "nan" parse as doubles, so they are refused here.
  if (!decimal || !std::isfinite(value)) return std::nullopt;
  // Values below 100 are taken as versions with a decimal point: "1.5" gives 150. From 100 upward
  // they count as hundredths already: "150.4" rounds to 150.
  if (value < 100) value *= 100;
  const double rounded = std::round(value);
  // A negative version is no version at all.
  if (rounded < 0 || rounded > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(rounded);
}

// StrictMode refuses malformed addresses. The scheme and host test keeps "file:" links, and links
// that name no host, from counting as web addresses.
bool IsWebAddress(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

QString ConnectionMessage(const QString& error_text) {
  QString text = QStringLiteral(
      "Error connecting to QUORRIN Group's version check service.\n"
      "This feature requires your computer to be connected \n"
      "to the internet.\n"
      "\n\nPlease make a connection to the internet and try again.");
  // The client's own error text is added only when there is one.
  if (!error_text.isEmpty()) text += "\n\nError: " + error_text;
  return text;
}

QString ParseMessage(int32_t code) {
  return QStringLiteral(
             "Error parsing the version information returned by \n"
             "QUORRIN Group's version check service.\n"
             "[error %1]"
             "\n\nPlease try again or contact QUORRIN for help.")
      .arg(code);
}

// A link marked as a download gets the shorter question. Any other link is quoted in the question
// so the user sees where the browser would go.
QString NewVersionQuestion(const VersionAnswer& answer, const QString& updater_name) {
  if (answer.download) {
    return "There is newer version of " + updater_name + " available for download." +
           "\n\nWould you like to download this new version with your web browser now?";
  }
  return "There is information about a newer version of " + updater_name + "\navailable at " +
         answer.link + "\n\nWould you like to visit this page with your web browser now?";
}

void OfferNewVersion(WebDesktop& desktop, const VersionAnswer& answer,
                     const QString& updater_name) {
  // A "No" ends the offer silently.
  if (!desktop.AskYesNo(NewVersionQuestion(answer, updater_name),
                        QStringLiteral("New Version Available"), BoxIcon::kInformation)) {
    return;
  }
  // When the browser cannot be started, the link is shown so the user can enter it by hand.
  if (desktop.OpenInBrowser(QUrl(answer.link, QUrl::StrictMode))) return;
  desktop.ShowMessage(updater_name + " had trouble launching your web browser.\n" +
                          "Please try manually going to:\n" + answer.link,
                      QStringLiteral("Web Browser Launch Error"), BoxIcon::kWarning);
}

}  // namespace

VersionAnswer ParseVersionAnswer(const QByteArray& answer) {
  VersionAnswer result;
  // The result starts as a parse error, so each early return reports one.
  result.code = kVersionParseError;
  const QString text = QString::fromUtf8(answer);
  // The search also finds "https", since that starts with "http".
  const qsizetype at = text.indexOf(QLatin1String("http"));
  if (at < 0) return result;

  const QString link = TrimRight(text.mid(at, kMaxLinkLength));
  // The one character in front of "http" separates the version from the link.
  const QString version_text = at > 0 ? TrimRight(text.left(at - 1)) : QString();
  const std::optional<uint32_t> version = ReadVersion(version_text);
  if (!version) return result;

  // Web address and download are only recorded here; the caller decides what to do with them.
  result.code = 1;
  result.version = *version;
  result.link = link;
  result.web_address = IsWebAddress(link);
  // Matches ".exe" anywhere in the link, the query included.
  result.download = link.contains(QLatin1String(".exe"));
  return result;
}

std::optional<uint32_t> CheckForNewerVersion(WebClient& client, WebDesktop& desktop,
                                             const VersionCheckRequest& request, DiagLog* log) {
  // With no path or no version of its own, nothing is requested and nothing is shown.
  if (request.path.isEmpty() || request.updater_version == 0) return std::nullopt;

  // The server is set before every check, so this call does not depend on earlier use of the
  // client.
  client.SetServer(SoftwareServerUrl());
  const WebAnswer reply = client.Get(request.path, WebClient::UserInput::kBlocked);
  // A transport failure is logged with the connect-error code; the box is skipped on quiet runs.
  if (!reply.ok) {
    LogMessage(log, kLogError, kLogTag, "Version check %s failed [error %d]: %s",
               request.path.toUtf8().constData(), kVersionConnectError,
               reply.error_text.toUtf8().constData());
    if (!request.quiet) {
      desktop.ShowMessage(ConnectionMessage(reply.error_text),
                          QStringLiteral("Version Check Error"), BoxIcon::kError);
    }
    return std::nullopt;
  }

  const VersionAnswer answer = ParseVersionAnswer(reply.body);
  // The versions are compared first: a link that is no web address matters
  // only when it would be offered to the user.
  const bool offered = answer.code > 0 && answer.version > request.updater_version;
  // A non-web link fails the check only when it would be offered. Take an updater at 125: a server
  // at 130 with a "file:" link fails, while a server at 120 with the same link passes.
  if (answer.code < 0 || (offered && !answer.web_address)) {
    LogMessage(log, kLogError, kLogTag, "Version check %s: unreadable answer [error %d]%s",
               request.path.toUtf8().constData(), kVersionParseError,
               answer.code < 0 ? "" : ": the newer version's link is no web address");
    if (!request.quiet) {
      desktop.ShowMessage(ParseMessage(kVersionParseError), QStringLiteral("Version Check Error"),
                          BoxIcon::kError);
    }
    return std::nullopt;
  }

  // This line is logged on quiet runs too.
  LogMessage(log, kLogNote, kLogTag, "Version check: server has %u, updater carries %u",
             answer.version, request.updater_version);
  if (offered) {
    OfferNewVersion(desktop, answer, request.updater_name);
  } else if (request.quiet) {
    // Nothing to tell after start-up.
  } else if (answer.version == request.updater_version) {
    // Only non-quiet runs reach here, for versions that are equal or older on the server.
    desktop.ShowMessage("You are using the latest version of " + request.updater_name + ".",
                        QStringLiteral("Version Finder"), BoxIcon::kInformation);
  } else {
    desktop.ShowMessage("You are running a newer version of " + request.updater_name +
                            "\nthan is available from QUORRIN Group's web site.",
                        QStringLiteral("Version Finder"), BoxIcon::kInformation);
  }
  // Returned for every readable answer, also when the user declined the offer.
  return answer.version;
}

}  // namespace halv
