#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "terminal/curses_console.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/escape.h"
#include "core/program.h"
#include "terminal/terminal_caps.h"

namespace tq {
namespace {

// Signals. Every asynchronous signal whose default action would end the
// process is a stop request: the handler only records it, and the program
// ends through its exit chain with 128 + the signal number. SIGPIPE is
// ignored; a failed write reports it where it happens. The fault signals
// give the terminal back with async-signal-safe calls only and then take
// their previous action (the default, or a sanitizer's report).
extern "C" void OnStopSignal(int sig) { RequestStop(sig); }

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

std::vector<int> StopSignals() {
  std::vector<int> sigs = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGXFSZ};
#ifdef SIGSTKFLT
  sigs.push_back(SIGSTKFLT);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

struct SavedAction {
  int sig;
  struct sigaction previous;
};
std::vector<SavedAction> g_savedActions;
struct sigaction g_previousFault[NSIG];

// What the fault handler writes to give the terminal back, made ready while
// the terminal is taken: leave the alternate screen and keypad mode, normal
// cursor and attributes; and the terminal modes from before.
char g_resetBytes[512];
std::size_t g_resetLength = 0;
int g_terminalFd = -1;
struct termios g_savedModes;
volatile std::sig_atomic_t g_haveModes = 0;
volatile std::sig_atomic_t g_terminalTaken = 0;

// Job control: a stop from the keyboard (SIGTSTP) or for a background
// read or write of the terminal (SIGTTIN, SIGTTOU), and the continuation.
// The handler only records it; the program gives the terminal back, stops
// and takes the terminal again from its own flow, at the next wait for a
// key, delay or output (Suspend), and then draws the whole screen anew.
volatile std::sig_atomic_t g_stopAsked = 0;  // the signal, or 0
volatile std::sig_atomic_t g_continued = 0;
extern "C" void OnJobSignal(int sig) {
  if (sig == SIGCONT)
    g_continued = 1;
  else
    g_stopAsked = sig;
}
const int kJobSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

extern "C" void OnFaultSignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (g_terminalTaken) {
    g_terminalTaken = 0;
    std::size_t done = 0;
    while (done < g_resetLength) {
      ssize_t n = ::write(g_terminalFd, g_resetBytes + done, g_resetLength - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (g_haveModes) ::tcsetattr(g_terminalFd, TCSANOW, &g_savedModes);
  }
  ::sigaction(sig, &g_previousFault[sig], nullptr);
  errno = savedErrno;
  // A fault of the processor recurs when the instruction runs again, now
  // under the previous action; a sent one (and a trap or a refused system
  // call, which would not recur) is sent again. Either way it is taken once
  // this handler has returned.
  const bool recurs = info != nullptr && info->si_code > 0 &&
                      (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
  if (!recurs) ::raise(sig);
}

void InstallSignalHandlers() {
  g_savedActions.clear();
  g_stopAsked = 0;
  g_continued = 0;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a wait wakes up and looks at the request
  for (int sig : StopSignals()) {
    SavedAction saved{sig, {}};
    if (::sigaction(sig, &sa, &saved.previous) == 0) g_savedActions.push_back(saved);
  }
  // Curses would take the stop signals itself and do the work in its
  // handler; they are left alone where the shell ignores them (no job
  // control).
  struct sigaction job {};
  job.sa_handler = OnJobSignal;
  sigemptyset(&job.sa_mask);
  job.sa_flags = 0;
  for (int sig : kJobSignals) {
    SavedAction saved{sig, {}};
    if (::sigaction(sig, nullptr, &saved.previous) != 0 || saved.previous.sa_handler == SIG_IGN) continue;
    if (::sigaction(sig, &job, nullptr) == 0) g_savedActions.push_back(saved);
  }
  SavedAction cont{SIGCONT, {}};
  if (::sigaction(SIGCONT, &job, &cont.previous) == 0) g_savedActions.push_back(cont);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  SavedAction pipe{SIGPIPE, {}};
  if (::sigaction(SIGPIPE, &ignore, &pipe.previous) == 0) g_savedActions.push_back(pipe);
  struct sigaction fault {};
  fault.sa_sigaction = OnFaultSignal;
  sigemptyset(&fault.sa_mask);
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kFaultSignals) ::sigaction(sig, &fault, &g_previousFault[sig]);
}

void RestoreSignalHandlers() {
  g_terminalTaken = 0;
  for (int sig : kFaultSignals) ::sigaction(sig, &g_previousFault[sig], nullptr);
  for (const SavedAction& s : g_savedActions) ::sigaction(s.sig, &s.previous, nullptr);
  g_savedActions.clear();
}

// The console that owns the terminal, so that the terminal is given back
// even when the program dies by std::terminate or calls exit().
CursesConsole* g_active = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
bool g_atExitInstalled = false;

void RestoreAtTerminate() {
  if (g_active) g_active->Shutdown();
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

void RestoreAtExit() {
  if (g_active) g_active->Shutdown();
}

// Poll slice of every wait: how soon a stop request is noticed.
constexpr int kSliceMs = 50;

bool LocaleIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// A key that arrives as a character: the code page 437 byte for it, or -1
// when it has none.
int CharToDos(wint_t c) {
  if (c == 127 || c == 8) return 8;  // Backspace, whichever the terminal sends
  if (c < 0x80) return static_cast<int>(c);
  for (int b = 0x80; b <= 0xFF; ++b)
    if (static_cast<wint_t>(Cp437ToUnicode(static_cast<uint8_t>(b))) == c) return b;
  return -1;
}

// A curses function key as the DOS scan code of the same key, or 0.
uint8_t ScanCodeFor(int key, bool linuxConsole) {
  switch (key) {
    // Find and Select stand where Home and End do on a VT220's keyboard,
    // and are what rxvt's description calls the sequences of those keys.
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return scan::Home;
    case KEY_UP:
      return scan::Up;
    case KEY_PPAGE:
    case KEY_A3:
      return scan::PgUp;
    case KEY_LEFT:
      return scan::Left;
    case KEY_RIGHT:
      return scan::Right;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return scan::End;
    case KEY_DOWN:
      return scan::Down;
    case KEY_NPAGE:
    case KEY_C3:
      return scan::PgDn;
    case KEY_IC:
      return scan::Ins;
    case KEY_DC:
      return scan::Del;
    default:
      break;
  }
  if (key >= KEY_F(1) && key <= KEY_F(10)) return static_cast<uint8_t>(scan::F1 + (key - KEY_F(1)));
  // Shift-F10: the twelve unshifted keys come first in xterm-like
  // terminals, the ten of a PC keyboard on the Linux console.
  if (key == KEY_F(22)) return scan::ShiftF10;
  if (linuxConsole && key == KEY_F(20)) return scan::ShiftF10;
  return 0;
}

// Sequences that xterm-like terminals (tmux among them) send even where
// TERM names a description without them.
void DefineMissingKeys() {
  struct Seq {
    const char* text;
    int key;
  };
  static const Seq kSeqs[] = {
      {"\033[21;2~", KEY_F(22)},  // Shift-F10 of xterm and its kin
      {"\033[1~", KEY_HOME},     {"\033[H", KEY_HOME},     {"\033OH", KEY_HOME},
      {"\033[4~", KEY_END},      {"\033[F", KEY_END},      {"\033OF", KEY_END},
      {"\033[A", KEY_UP},        {"\033OA", KEY_UP},       {"\033[B", KEY_DOWN},
      {"\033OB", KEY_DOWN},      {"\033[C", KEY_RIGHT},    {"\033OC", KEY_RIGHT},
      {"\033[D", KEY_LEFT},      {"\033OD", KEY_LEFT},     {"\033[5~", KEY_PPAGE},
      {"\033[6~", KEY_NPAGE},    {"\033[2~", KEY_IC},      {"\033[3~", KEY_DC},
      {"\033OP", KEY_F(1)},      {"\033OQ", KEY_F(2)},     {"\033OR", KEY_F(3)},
      {"\033OS", KEY_F(4)},      {"\033[15~", KEY_F(5)},   {"\033[17~", KEY_F(6)},
      {"\033[18~", KEY_F(7)},    {"\033[19~", KEY_F(8)},   {"\033[20~", KEY_F(9)},
      {"\033[21~", KEY_F(10)},
  };
  for (const Seq& s : kSeqs)
    if (key_defined(s.text) == 0) define_key(s.text, s.key);
}

}  // namespace

CursesConsole::CursesConsole() {
  if (g_active) throw std::logic_error("the terminal already has a console");
  ClearStopRequest();
  // The modes to give back should the program die of a fault.
  g_terminalFd = isatty(fileno(stdout)) ? fileno(stdout) : fileno(stdin);
  g_haveModes = ::tcgetattr(g_terminalFd, &g_savedModes) == 0;
  // Before curses starts, so that it leaves these signals to us.
  InstallSignalHandlers();

  // Curses needs the terminal's character set; the other categories stay
  // "C", so that formatting and comparisons in the program do not depend on
  // the user's locale.
  std::setlocale(LC_CTYPE, "");
  utf8_ = LocaleIsUtf8();
  // The caller names the program in front of these messages.
  const char* termName = std::getenv("TERM");
  const std::string refused =
      "cannot use this terminal (TERM=" + EscapeControlChars(termName ? termName : "") + "): ";
  // The terminal's description first, before anything is sent to it: a
  // full screen needs cursor addressing, without which (TERM=dumb) the
  // screen would be unusable.
  int setupError = 0;
  if (setupterm(nullptr, fileno(stdout), &setupError) != OK) {
    RestoreSignalHandlers();
    throw std::runtime_error(refused + "it is not known here");
  }
  const bool addressable = !CapabilityText("cup").empty();
  del_curterm(cur_term);
  if (!addressable) {
    RestoreSignalHandlers();
    throw std::runtime_error(refused + "it cannot move the cursor");
  }
  SCREEN* sp = newterm(nullptr, stdout, stdin);
  if (!sp) {
    RestoreSignalHandlers();
    throw std::runtime_error(refused + "it is not known here");
  }
  term_ = sp;
  active_ = true;
  g_active = this;
  const std::string reset = RestoreBytes();
  g_resetLength = std::min(reset.size(), sizeof g_resetBytes);
  std::memcpy(g_resetBytes, reset.data(), g_resetLength);
  g_terminalTaken = 1;
  g_previousTerminate = std::set_terminate(RestoreAtTerminate);
  if (!g_atExitInstalled) {
    std::atexit(RestoreAtExit);
    g_atExitInstalled = true;
  }

  raw();  // Ctrl-C is a key like any other
  noecho();
  nonl();  // Enter arrives as CR
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);  // waits are done here, in slices
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  inputFd_ = fileno(stdin);
  const char* term = std::getenv("TERM");
  linuxConsole_ = term && std::strncmp(term, "linux", 5) == 0;
  DefineMissingKeys();

  screen_.SetBell([this] {
    if (active_) beep();
  });
  // The screen is drawn by the writer, straight to the terminal; curses
  // keeps the terminal's modes, reads the keys and shows the message of a
  // terminal that is too small. Its own first update (the terminal cleared)
  // is done here, so that no later read of a key redraws its empty window.
  wrefresh(stdscr);
  // The writer's colours come from the description alone: curses draws
  // only the too-small message, in the terminal's own colours.
  TerminalSequences seq = SequencesFromTerminfo(utf8_);
  seq.cols = COLS;
  seq.rows = LINES;
  writer_ = std::make_unique<ScreenWriter>(seq);
  outputFd_ = fileno(stdout);
  HandleResize();
}

CursesConsole::~CursesConsole() { Shutdown(); }

namespace {

// The program is the terminal's foreground job (or the terminal cannot
// say): it may change the terminal's modes and write to it.
bool Foreground() {
  if (g_terminalFd < 0) return true;
  const pid_t group = ::tcgetpgrp(g_terminalFd);
  return group < 0 || group == ::getpgrp();
}

// Stops the process as the signal's default action does, so that the shell
// reports the stop as it always does; returns once it is continued (at
// once where the stop is discarded: a process group without a shell to
// continue it).
void StopFor(int sig) {
  struct sigaction dfl {}, mine {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, &mine);
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, &old);
  ::raise(sig);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(sig, &mine, nullptr);
}

}  // namespace

void CursesConsole::Suspend() {
  while (active_ && (g_stopAsked != 0 || g_continued != 0)) {
    const int sig = g_stopAsked;
    g_stopAsked = 0;
    g_continued = 0;
    // The terminal back in its normal modes, on its normal screen; not
    // from the background, where the shell has it.
    if (!isendwin() && Foreground()) {
      if (writer_) Send(writer_->Reset());
      endwin();
    }
    g_terminalTaken = 0;
    if (sig != 0) StopFor(sig);
    // Continued in the background: the terminal is the shell's until the
    // program is brought to the foreground again.
    while (!Foreground()) {
      CheckStop();
      StopFor(SIGTTOU);
      if (!Foreground()) ::poll(nullptr, 0, kSliceMs);
    }
    if (g_stopAsked != 0) continue;  // stopped again on the way
    // Curses takes the terminal again (its modes, keypad, alternate
    // screen) and clears it; the writer draws everything.
    g_continued = 0;
    if (!isendwin()) endwin();  // left from the background: taken as it is
    wrefresh(stdscr);
    g_terminalTaken = 1;
    cursorVisibility_ = -1;
    fullRedraw_ = true;
  }
}

void CursesConsole::Shutdown() {
  if (!active_) return;
  if (writer_) Send(writer_->Reset());
  active_ = false;
  curs_set(1);
  endwin();
  delscreen(static_cast<SCREEN*>(term_));
  term_ = nullptr;
  RestoreSignalHandlers();
  if (g_active == this) {
    g_active = nullptr;
    std::set_terminate(g_previousTerminate);
  }
}

std::string CursesConsole::TooSmallMessage(int cols, int rows) {
  return "DIZERUZA needs a terminal of at least 80 columns and 25 rows; this one has " +
         std::to_string(cols) + "x" + std::to_string(rows) + ". Please enlarge it.";
}

bool CursesConsole::Fits() const {
  return COLS >= TextScreen::Cols && LINES >= TextScreen::Rows;
}

void CursesConsole::HandleResize() {
  if (!Fits()) {
    tooSmall_ = true;
    ShowTooSmall();
    return;
  }
  tooSmall_ = false;
  fullRedraw_ = true;
  // Curses resized its window, which it would otherwise draw, empty, at
  // the next read of a key.
  untouchwin(stdscr);
  writer_->Resize(COLS, LINES);
  Refresh();
}

void CursesConsole::ShowTooSmall() {
  // Curses does not know what the writer drew: everything goes first.
  clearok(curscr, TRUE);
  werase(stdscr);
  // Word-wrapped to the terminal's width, as far as its height allows.
  const std::string msg = TooSmallMessage(COLS, LINES);
  const int width = COLS > 0 ? COLS : 1;
  int row = 0;
  std::size_t pos = 0;
  while (pos < msg.size() && row < LINES) {
    std::size_t len = std::min<std::size_t>(msg.size() - pos, static_cast<std::size_t>(width));
    if (pos + len < msg.size()) {
      std::size_t space = msg.rfind(' ', pos + len);
      if (space != std::string::npos && space > pos) len = space - pos;
    }
    mvwaddnstr(stdscr, row++, 0, msg.c_str() + pos, static_cast<int>(len));
    pos += len;
    while (pos < msg.size() && msg[pos] == ' ') ++pos;
  }
  curs_set(0);
  cursorVisibility_ = 0;
  wrefresh(stdscr);
}

void CursesConsole::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (g_stopAsked != 0) return;  // the screen is drawn anew afterwards
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{outputFd_, POLLOUT, 0};
      ::poll(&p, 1, kSliceMs);
    } else {
      return;  // the terminal is gone; the next wait for a key says so
    }
  }
}

void CursesConsole::Refresh() {
  Suspend();
  if (!active_ || tooSmall_) return;
  const int col = screen_.CursorCol(), row = screen_.CursorRow();
  if (fullRedraw_) writer_->Forget();
  if (fullRedraw_ || screen_.Version() != drawnVersion_ || col != cursorCol_ || row != cursorRow_) {
    Send(writer_->Update(screen_.Cells(), col, row));
    fullRedraw_ = false;
    drawnVersion_ = screen_.Version();
    cursorCol_ = col;
    cursorRow_ = row;
    // Stopped in the middle: drawn whole once continued.
    if (g_stopAsked != 0 || g_continued != 0) {
      Refresh();
      return;
    }
  }
  // The cursor shape: hidden when its start line lies below its end line
  // or has the "off" bit; a tall shape is the block cursor.
  const uint8_t start = screen_.CursorStart(), end = screen_.CursorEnd();
  int visibility = 1;
  if (start > end || (start & 0x20))
    visibility = 0;
  else if (end - start >= 3)
    visibility = 2;
  if (visibility != cursorVisibility_) {
    if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
    cursorVisibility_ = visibility;
  }
}

void CursesConsole::CheckStop() { tq::CheckStop(); }

void CursesConsole::QueueByte(int byte) {
  std::vector<char32_t> chars;
  typed_.Feed(static_cast<unsigned char>(byte), chars);
  for (char32_t c : chars) QueueCharacter(static_cast<unsigned>(c));
}

void CursesConsole::QueueCharacter(unsigned c) {
  if (tooSmall_) return;  // typed blind: dropped
  const int b = CharToDos(static_cast<wint_t>(c));
  if (b >= 0) keys_.push_back(static_cast<uint8_t>(b));
}

void CursesConsole::QueueKeyCode(int key) {
  if (key == KEY_RESIZE) {
    HandleResize();
    return;
  }
  if (tooSmall_) return;
  if (key == KEY_BACKSPACE) {
    keys_.push_back(8);
    return;
  }
  if (key == KEY_ENTER) {
    keys_.push_back(13);
    return;
  }
  const uint8_t code = ScanCodeFor(key, linuxConsole_);
  if (code == 0) return;  // a key the PC keyboard of the program does not have
  keys_.push_back(0);
  keys_.push_back(code);
}

void CursesConsole::Poll(int waitMs) {
  for (;;) {
    CheckStop();
    if (g_stopAsked != 0 || g_continued != 0) Refresh();  // stops, and draws when continued
    // Bytes, not characters: curses' own decoding drops the byte after one
    // that is not part of a character.
    const int r = wgetch(stdscr);
    if (r >= KEY_MIN) {
      idleReads_ = 0;
      typed_.Clear();  // a character cut short by a function key
      QueueKeyCode(r);
      if (!keys_.empty()) return;
      continue;
    }
    if (r != ERR) {
      idleReads_ = 0;
      QueueByte(r);
      if (!keys_.empty()) return;
      continue;
    }
    if (waitMs <= 0) return;
    pollfd p{inputFd_, POLLIN, 0};
    const int n = ::poll(&p, 1, waitMs);
    if (n < 0) {
      if (errno == EINTR) continue;  // a signal: the flag, or a resize
      SignalExit(SIGHUP);
    }
    if (n == 0) return;
    CheckStop();
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) SignalExit(SIGHUP);  // terminal gone
    // Readable, yet nothing could be read, again and again: end of input.
    if (++idleReads_ > 100) SignalExit(SIGHUP);
  }
}

uint8_t CursesConsole::ReadChar() {
  for (;;) {
    CheckStop();
    if (!keys_.empty()) {
      const uint8_t ch = keys_.front();
      keys_.pop_front();
      return ch;
    }
    if (!active_) SignalExit(SIGHUP);  // no terminal any more: nobody can type
    Refresh();
    Poll(kSliceMs);
  }
}

bool CursesConsole::KeyPressed() {
  CheckStop();
  if (!keys_.empty()) return true;
  if (!active_) return false;
  Refresh();
  Poll(0);
  return !keys_.empty();
}

void CursesConsole::Sound(unsigned hz) {
  if (hz == 0) {
    NoSound();
    return;
  }
  // The terminal has a bell, not a tone generator: one ring per tone.
  if (hz != currentHz_ && active_) beep();
  currentHz_ = hz;
}

void CursesConsole::NoSound() { currentHz_ = 0; }

void CursesConsole::Delay(unsigned ms) {
  CheckStop();
  Refresh();  // what was written before a pause is meant to be seen during it
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    std::this_thread::sleep_for(
        std::min<std::chrono::microseconds>(left, std::chrono::milliseconds(kSliceMs)));
    CheckStop();
    if (g_stopAsked != 0 || g_continued != 0) Refresh();  // stops, and draws when continued
  }
}

std::string CursesConsole::FinalScreenText() const {
  std::string out;
  std::string pending;  // blank rows, kept only if a non-blank one follows
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    std::string text = screen_.RowText(row);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (text.empty()) {
      pending += '\n';
      continue;
    }
    out += pending;
    pending.clear();
    out += Cp437ToUtf8(text);
    out += '\n';
  }
  return out;
}

}  // namespace tq
