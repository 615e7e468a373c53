// The one place where the terminal's description (terminfo) becomes the
// bytes the console sends: every capability with its padding removed, for
// the screen writer and for giving the terminal back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "terminal/screen_writer.h"

namespace tq {

// A capability's text without its padding ("$<5>", "$<2/>", "$<1.5*>"):
// delays for terminals slower than their line, which an emulator does not
// need and would otherwise show as text. A "$<" that is no padding stays.
std::string StripPadding(std::string_view cap);

// A string capability of the description now current, its padding removed;
// empty when the terminal has none.
std::string CapabilityText(const char* name);

// The writer's sequences from the description now current (set up by
// setupterm or newterm); the screen's size is left at 80x25.
TerminalSequences SequencesFromTerminfo(bool utf8);

// What gives the terminal back after the program drew on it: the normal
// screen (leaving the alternate one), keypad off, the normal cursor, the
// normal attributes. From the description now current.
std::string RestoreBytes();

// The writer's sequences for the terminal named (a terminfo entry), read
// without touching the terminal; nothing when it is not known here. The
// description current before stays current.
std::optional<TerminalSequences> SequencesForTerminal(const std::string& name, bool utf8);

}  // namespace tq
