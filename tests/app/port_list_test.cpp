// HALVBSL_PORTS names ports by their whole paths, separated as PATH separates
// its folders on the system: a Windows path keeps the ':' after its drive
// letter.
#include "app/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halv {
namespace {

using Paths = std::vector<std::string>;

TEST(NamedPorts, SplitAtTheSystemsPathSeparatorOnly) {
  struct Case {
    const char* value;
    Paths paths;
  };
  const Case cases[] = {
      {"", {}},
#ifdef _WIN32
      {";;;", {}},
      {"COM12", {"COM12"}},
      {R"(;C:\sim\com7;;\\.\COM12;)", {R"(C:\sim\com7)", R"(\\.\COM12)"}},
      {R"(D:\sim link:2)", {R"(D:\sim link:2)"}},
#else
      {":::", {}},
      {"/dev/pts/3", {"/dev/pts/3"}},
      {":/dev/pts/3::/tmp/sim link:", {"/dev/pts/3", "/tmp/sim link"}},
      {"/tmp/a;b", {"/tmp/a;b"}},
#endif
  };
  EXPECT_TRUE(SplitNamedPorts(nullptr).empty());
  for (const Case& c : cases) EXPECT_EQ(SplitNamedPorts(c.value), c.paths) << c.value;
}

// A path is never cut, however long.
TEST(NamedPorts, ALongPathIsKeptWhole) {
  const std::string path(5000, 'x');
  const std::string value = std::string(1, kNamedPortsSeparator) + path + kNamedPortsSeparator;
  EXPECT_EQ(SplitNamedPorts(value.c_str()), Paths{path});
}

}  // namespace
}  // namespace halv
