/*
 * Checks how file names are joined to the custom directory and how choosing a product directory
 * changes the path globals. Both tests run tables of cases against the same globals, so each round
 * sets what it depends on first.
 */
#include "config/path_params.h"

#include <gtest/gtest.h>

#include <string>

#include "netware/shell_state.h"

namespace tq {
namespace {

class PathParams : public ::testing::Test {
 protected:
  void TearDown() override {
    ResetPathParameters();
    HomePath.clear();
    CurrentServer.clear();
  }
};

TEST_F(PathParams, ResolveNameUpperCasesTrimsAndJoinsToCustomPath) {
  struct Case {
    std::string customPath, name, resolved;
  };
  const Case cases[] = {
      {"FS1\\SYS:TESSIMAL", "tr.tqs", "FS1\\SYS:TESSIMAL\\TR.TQS"},
      {"F:\\", "tr.tqs", "F:\\TR.TQS"},
      {"", "TQUSERS.TXT", "\\TQUSERS.TXT"},
      {"F:\\TQ", "  TR.TQS ", "F:\\TQ\\TR.TQS"},
      {"F:\\TQ", "my list.txt", "F:\\TQ\\MY LIST.TXT"},
      {"F:\\TQ", "\x84x.txt", "F:\\TQ\\\x84X.TXT"},  // only a to z change
      // Names of the PARAMS and CUSTOM families resolve like any other.
      {"F:\\TQ", "xparams.txt", "F:\\TQ\\XPARAMS.TXT"},
      {"F:\\TQ", "custom.dat", "F:\\TQ\\CUSTOM.DAT"},
  };
  for (const Case& c : cases) {
    // One backslash joins the two parts, unless the path already ends in one. An empty path still
    // gets it.
    CustomPath = c.customPath;
    EXPECT_EQ(ResolveName(c.name), c.resolved) << c.customPath << " + " << c.name;
  }
}

TEST_F(PathParams, SelectProductDirectorySetsTheServerFromThePath) {
  struct Case {
    std::string path, server;
  };
  const Case cases[] = {
      {"FS2\\SYS:TESSIMAL", "FS2"},
      {"F:\\TESSIMAL", "F:"},
      {"NOBACKSLASH", ""},
      {std::string(60, 'S') + "\\SYS:TQ", std::string(50, 'S')},
  };
  for (const Case& c : cases) {
    // Set again in each round to show that the call leaves ProductPath alone. The server is the
    // text before the first backslash, cut to 50 characters, and empty when there is no backslash.
    ProductPath = "KEPT";
    SelectProductDirectory(c.path);
    EXPECT_EQ(CustomPath.str(), c.path);
    EXPECT_EQ(HomePath.str(), c.path);
    EXPECT_EQ(CurrentServer.str(), c.server) << c.path;
    EXPECT_EQ(ProductPath.str(), "KEPT");
  }
}

}  // namespace
}  // namespace tq
