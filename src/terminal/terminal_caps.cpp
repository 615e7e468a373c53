// Terminfo capabilities as the console's sequences.
#include "terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace tq {
namespace {

// tigetstr answers null for a capability the terminal lacks and -1 for a name that is no string
// capability. Both become null, so callers have one value to test. The text belongs to the current
// description and must be copied before that is deleted.
const char* RawCap(const char* name) {
  char* cap = tigetstr(const_cast<char*>(name));
  return cap == nullptr || cap == reinterpret_cast<char*>(-1) ? nullptr : cap;
}

// Whether the capability keeps a static variable from call to call, so that
// the same parameters may give another sequence.
bool KeepsState(std::string_view cap) {
  // Adding to i, not subtracting from the size, keeps a text under three characters from wrapping
  // the bound. "%PA" counts, "%Pa" does not; a literal "%%PA" counts too, which only costs the
  // caching.
  for (std::size_t i = 0; i + 2 < cap.size(); ++i)
    if (cap[i] == '%' && (cap[i + 1] == 'P' || cap[i + 1] == 'g') && std::isupper(static_cast<unsigned char>(cap[i + 2])))
      return true;
  return false;
}

std::function<std::string(int)> OneParameter(const char* name) {
  const char* raw = RawCap(name);
  if (raw == nullptr) return {};
  // The function holds its own copy of the capability, so it can outlive the description it was
  // read from.
  auto expand = [cap = std::string(raw)](int a) {
    const char* s = tiparm(cap.c_str(), a);
    return s ? StripPadding(s) : std::string();
  };
  // A cached text would skip the call that sets or reads the static variable, so these are
  // expanded on every call.
  if (KeepsState(raw)) return expand;
  // Asked for at every move (and colour change): each expanded once.
  auto known = std::make_shared<std::unordered_map<int, std::string>>();
  // Copies of the returned function share one cache through the pointer.
  return [expand, known](int a) {
    if (auto it = known->find(a); it != known->end()) return it->second;
    // The shift binds first: at 65,536 texts the cache starts again. Texts already given out are
    // copies and stay valid.
    if (known->size() >= 1 << 16) known->clear();
    return known->emplace(a, expand(a)).first->second;
  };
}

std::function<std::string(int, int)> TwoParameters(const char* name) {
  const char* raw = RawCap(name);
  if (raw == nullptr) return {};
  auto expand = [cap = std::string(raw)](int a, int b) {
    const char* s = tiparm(cap.c_str(), a, b);
    return s ? StripPadding(s) : std::string();
  };
  if (KeepsState(raw)) return expand;
  // Asked for at every move: each expanded once.
  auto known = std::make_shared<std::unordered_map<uint64_t, std::string>>();
  return [expand, known](int a, int b) {
    // The first parameter fills the upper half: 1 and 2 give 0x100000002. The casts keep a
    // negative second parameter from spreading its sign into that half.
    const uint64_t key = uint64_t{static_cast<uint32_t>(a)} << 32 | static_cast<uint32_t>(b);
    if (auto it = known->find(key); it != known->end()) return it->second;
    if (known->size() >= 1 << 16) known->clear();
    return known->emplace(key, expand(a, b)).first->second;
  };
}

// tigetflag gives 0 for an absent flag and -1 for a name that is no flag; both count as unset.
bool Flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

}  // namespace

std::string StripPadding(std::string_view cap) {
  std::string out;
  out.reserve(cap.size());
  std::size_t i = 0;
  while (i < cap.size()) {
    if (cap[i] == '$' && i + 1 < cap.size() && cap[i + 1] == '<') {
      // "$<" digits ["." digits] ["*"] ["/"] ">", as tputs reads it.
      std::size_t j = i + 2;
      const std::size_t digits = j;
      while (j < cap.size() && std::isdigit(static_cast<unsigned char>(cap[j]))) ++j;
      bool number = j > digits;
      if (j < cap.size() && cap[j] == '.') {
        ++j;
        while (j < cap.size() && std::isdigit(static_cast<unsigned char>(cap[j]))) ++j;
      }
      while (j < cap.size() && (cap[j] == '*' || cap[j] == '/')) ++j;
      // "$<1.5*>" is skipped whole. Without the number or the closing bracket only the "$" is
      // copied, and the scan goes on at the "<".
      if (number && j < cap.size() && cap[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out += cap[i++];
  }
  return out;
}

std::string CapabilityText(const char* name) {
  const char* raw = RawCap(name);
  return raw ? StripPadding(raw) : std::string();
}

TerminalSequences SequencesFromTerminfo(bool utf8) {
  TerminalSequences seq;
  seq.cursorAddress = TwoParameters("cup");
  seq.columnAddress = OneParameter("hpa");
  seq.rowAddress = OneParameter("vpa");
  seq.carriageReturn = CapabilityText("cr");
  seq.cursorLeft = CapabilityText("cub1");
  seq.scrollRegion = TwoParameters("csr");
  if (std::string ind = CapabilityText("ind"); !ind.empty()) seq.scrollForward = ind;
  seq.scrollReverse = CapabilityText("ri");
  seq.clearScreen = CapabilityText("clear");
  seq.attributesOff = CapabilityText("sgr0");
  seq.bold = CapabilityText("bold");
  seq.reverse = CapabilityText("rev");
  seq.originalColours = CapabilityText("op");
  seq.foreground = OneParameter("setaf");
  seq.background = OneParameter("setab");
  const int colours = tigetnum(const_cast<char*>("colors"));
  // tigetnum is negative when there is no number, so that case lands here too. Both setters go
  // together: the writer never gets just one of them.
  if (!seq.foreground || !seq.background || colours < 8) {
    seq.foreground = {};
    seq.background = {};
    seq.colours = 0;
  } else {
    seq.colours = colours >= 16 ? 16 : 8;
  }
  seq.utf8 = utf8;
  seq.autoMargins = Flag("am");
  seq.eatNewlineGlitch = Flag("xenl");
  seq.backColourErase = Flag("bce");
  return seq;
}

std::string RestoreBytes() {
  std::string out;
  for (const char* cap : {"rmcup", "rmkx", "cnorm", "sgr0"}) out += CapabilityText(cap);
  return out;
}

std::optional<TerminalSequences> SequencesForTerminal(const std::string& name, bool utf8) {
  TERMINAL* const previous = cur_term;
  int error = 0;
  // With an error pointer setupterm returns on failure; without one it would print a message and
  // end the program.
  if (setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) {
    set_curterm(previous);
    return std::nullopt;
  }
  TERMINAL* const mine = cur_term;
  TerminalSequences seq = SequencesFromTerminfo(utf8);
  set_curterm(previous);
  // Deleted only after the sequences are copied out and the old description is current again. Were
  // both the same, deleting would free the one still in use.
  if (mine != previous) del_curterm(mine);
  return seq;
}

}  // namespace tq
