/*
 * Checks how a program ends and how the bounded string type cuts its text. The exit hooks and the
 * recorded end are shared by the whole process, so the chain test resets them before it installs
 * its own hooks.
 */
#include "core/program.h"
#include "core/pstring.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

TEST(ExitChain, HooksRunInReverseOrderOnceAndSurviveAFatalHook) {
  ResetProgramEnd();
  std::vector<std::string> ran;
  InstallExitHook("first", [&] { ran.push_back("first"); });
  InstallExitHook("second", [&] {
    ran.push_back("second");
    // Halt leaves this hook early, yet the chain goes on to "first", and 7 becomes the recorded
    // exit code.
    Halt(7);  // a hook that ends the program again
  });
  InstallExitHook("third", [&] { ran.push_back("third"); });
  RunExitChain();
  RunExitChain();  // nothing left to run
  EXPECT_EQ(ran, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(ProgramEnd().exitCode, 7);
}

TEST(ProgramEnd, IoCheckTurnsADosErrorIntoARunTimeError) {
  EXPECT_NO_THROW(IoCheck(0));
  try {
    IoCheck(5);
    FAIL() << "IoCheck returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.kind, EndKind::RunTimeError);
    EXPECT_EQ(e.errorCode, 5);
  }
}

}  // namespace
}  // namespace tq

namespace tq {
namespace {

TEST(PString, KeepsTheFirstCharactersAndComparesWithText) {
  PString<8> s("ABCDEFGHIJ");
  EXPECT_EQ(s.str(), "ABCDEFGH");
  // The string is already full at 8 characters, so appending changes nothing.
  s += "XY";
  EXPECT_EQ(s, "ABCDEFGH");
  s = std::string("short");
  EXPECT_TRUE(s == "short");
  EXPECT_TRUE(s == std::string("short"));
  s.pop_back();
  s.push_back('!');
  EXPECT_EQ(s.size(), 5u);
  EXPECT_EQ(s.str(), "shor!");
}

}  // namespace
}  // namespace tq
