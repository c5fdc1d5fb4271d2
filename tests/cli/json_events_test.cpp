// The JSON events' strings, read back by an independent parser (Qt's).
#include "cli/json_events.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <string>

namespace halv::cli {
namespace {

// The text a JSON line's "text" field reads back as, or "<invalid>".
QString ReadBack(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return "<invalid>";
  return doc.object().value("text").toString();
}

std::string Line(const std::string& text) {
  JsonEvent event("message");
  event.Text("text", text);
  return event.Line();
}

TEST(JsonEvents, EveryStringStaysValidJsonAndReadsBackAsItWas) {
  static const char kControls[] = "nul \0 bell \a esc \x1b del \x7f";
  struct Case {
    std::string bytes;
    QString read_back;
  } cases[] = {
      {"plain", "plain"},
      {"quote \" and backslash \\", "quote \" and backslash \\"},
      {"lines\r\nand\ttabs", "lines\r\nand\ttabs"},
      {std::string(kControls, sizeof kControls - 1),
       QString::fromUtf8(kControls, sizeof kControls - 1)},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")},
      // Bytes that are not UTF-8 read back as the characters of their numbers.
      {"\xff\xfe", QString(QChar(0xff)) + QChar(0xfe)},
      {"a\x80z", QString("a") + QChar(0x80) + "z"},
      {"\xc0\x80", QString(QChar(0xc0)) + QChar(0x80)},                    // overlong
      {"\xe2\x82", QString(QChar(0xe2)) + QChar(0x82)},                    // cut short
      {"\xed\xa0\x80", QString(QChar(0xed)) + QChar(0xa0) + QChar(0x80)},  // surrogate
      {"\xf4\x90\x80\x80", QString(QChar(0xf4)) + QChar(0x90) + QChar(0x80) + QChar(0x80)},
  };
  for (const Case& c : cases) {
    const std::string line = Line(c.bytes);
    EXPECT_EQ(ReadBack(line), c.read_back) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
  // Every byte value, in a device reply of any length.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_NE(ReadBack(Line(all + all)), "<invalid>");
  EXPECT_NE(ReadBack(Line(std::string(100000, '\xff'))), "<invalid>");
}

TEST(JsonEvents, AnEventHasItsNameTimeAndFields) {
  JsonEvent event("result");
  event.Number("status", 12).Bool("ok", false).Null("settings_file").Text("port", "/dev/x");
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(event.Line())).object();
  EXPECT_EQ(o.value("event").toString(), "result");
  EXPECT_TRUE(o.value("time").toString().endsWith("Z"));
  EXPECT_EQ(o.value("status").toInt(), 12);
  EXPECT_FALSE(o.value("ok").toBool(true));
  EXPECT_TRUE(o.value("settings_file").isNull());
  EXPECT_EQ(o.value("port").toString(), "/dev/x");
}

}  // namespace
}  // namespace halv::cli
