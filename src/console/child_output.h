// What a child program writes, shown on the console at the cursor, as a DOS
// child's output appeared on the same screen.
#pragma once

#include <string_view>

namespace tq {

class Console;

// Writes bytes of a child's output at the cursor in the current window and
// attribute and shows the screen. The bytes come from outside: CR, LF
// (which also returns to the window's first column, as the host's programs
// end their lines with LF alone), TAB (to the next multiple of 8 columns),
// BS and BEL act as on a DOS screen; every other control character (00h to
// 1Fh, 7Fh) is shown escaped as \xHH.
void ShowChildOutput(Console& console, std::string_view bytes);

}  // namespace tq
