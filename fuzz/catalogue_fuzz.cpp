// The message catalogue TR.TQS and message formatting: the first byte picks
// a message number and a run-time error code, the next part (to the byte
// 1Eh) is an assignment text, the rest the catalogue file. Every message is
// formatted with the assignments, then the exit handler reports the error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/messages.h"
#include "config/path_params.h"
#include "core/program.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  if (size == 0) return 0;
  const int pick = data[0];
  const auto parts = fuzz::SplitParts(data + 1, size - 1, 2);
  fuzz::PlatformRun run;
  if (parts.size() > 1) run.dos.Put("C:\\TQ\\TR.TQS", parts[1]);
  ResetMessages();
  CustomPath = "C:\\TQ";
  for (int n = 0; n <= 101; ++n) {
    const std::string text = CatalogueString(n);
    if (text.size() > 64 && text.rfind(">> Tessimal string #", 0) != 0) fuzz::Finding("a message over 64 bytes");
  }
  try {
    FormatMessage(1 + pick % 100, parts[0]);
  } catch (const ProgramExit&) {
    // Illegal assignments end the program: a normal outcome.
  }
  EndState& end = ProgramEnd();
  end.kind = EndKind::RunTimeError;
  end.errorCode = pick + (pick & 1 ? 100 : 0);
  end.errorAddr = static_cast<uint32_t>(pick) * 0x01010101u;
  ExitHandler();
  if (!end.runTimeErrorReported || end.exitCode != 1) fuzz::Finding("a run-time error left unreported");
  for (int row = 1; row <= 25; ++row)
    for (char c : run.console.Screen().RowText(row))
      if (static_cast<unsigned char>(c) < 0x20) fuzz::Finding("a control character reached the screen");
  if (run.dos.openHandles != 0) fuzz::Finding("TR.TQS left open");
  ResetMessages();
  ResetPathParameters();
  return 0;
}
