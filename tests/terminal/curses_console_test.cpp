// Terminals the console cannot work on are refused before it takes them
// over, with one clear message and the signals left as they were.
#include "terminal/curses_console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tq {
namespace {

TEST(CursesConsole, ATerminalItCannotUseIsRefused) {
  const char* old = std::getenv("TERM");
  const std::string saved = old ? old : "";
  const std::pair<std::string, std::string> cases[] = {
      {"dumb", "cannot use this terminal (TERM=dumb): it cannot move the cursor"},
      {"no-such-terminal", "cannot use this terminal (TERM=no-such-terminal): it is not known here"},
      {"\x1b]0;x\x07", "cannot use this terminal (TERM=\\x1B]0;x\\x07): it is not known here"},
  };
  for (const auto& [term, message] : cases) {
    SCOPED_TRACE(term);
    setenv("TERM", term.c_str(), 1);
    std::string what = "<accepted>";
    try {
      CursesConsole con;
    } catch (const std::runtime_error& e) {
      what = e.what();
    }
    EXPECT_EQ(what, message);
    struct sigaction now {};
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "a handler left behind";
  }
  if (old) setenv("TERM", saved.c_str(), 1); else unsetenv("TERM");
}

}  // namespace
}  // namespace tq
