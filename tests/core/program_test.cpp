#include "core/program.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

TEST(ExitChain, HooksRunInReverseOrderOnceAndSurviveAFatalHook) {
  ResetProgramEnd();
  std::vector<std::string> ran;
  InstallExitHook("first", [&] { ran.push_back("first"); });
  InstallExitHook("second", [&] {
    ran.push_back("second");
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
