// The PC console on a real terminal, through ncurses: the 80x25 text screen
// drawn at the terminal's top left in its real colours, keys delivered as
// DOS delivers them, tones as the terminal bell.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/screen_writer.h"
#include "terminal/typed_bytes.h"

namespace tq {

class CursesConsole : public Console {
 public:
  // Takes over the terminal (raw mode, no echo, keypad) and installs the
  // signal handlers: a signal that would end the process (SIGTERM, SIGHUP,
  // SIGINT, SIGQUIT, SIGUSR1, ...) ends the program through SignalExit from
  // the next wait for a key or a delay or the next point that checks; SIGPIPE
  // is ignored; a fault signal (SIGSEGV, SIGABRT, ...) gives the terminal
  // back and then takes its previous action; a stop (SIGTSTP, SIGTTIN,
  // SIGTTOU) gives the terminal back in its normal modes and stops the
  // program from the next wait or output, and the program draws its whole
  // screen again when it is continued.
  CursesConsole();
  ~CursesConsole() override;  // Shutdown
  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  uint8_t ReadChar() override;
  bool KeyPressed() override;
  void Sound(unsigned hz) override;
  void NoSound() override;
  void Delay(unsigned ms) override;
  void Refresh() override;

  // Gives the terminal back in its original state and the signals their
  // previous handlers. Safe to call more than once.
  void Shutdown();

  // The screen's text for the host's standard output once the terminal is
  // restored: rows up to the last non-blank one, trailing blanks removed,
  // one line feed after each, UTF-8, no colours. Empty for a blank screen.
  std::string FinalScreenText() const;

  // The message shown instead of the screen on a terminal smaller than
  // 80x25.
  static std::string TooSmallMessage(int cols, int rows);

 private:
  bool Fits() const;
  void HandleResize();
  void ShowTooSmall();
  // Writes bytes straight to the terminal.
  void Send(const std::string& bytes);
  // Reads what the terminal has and queues it as DOS keys; waits up to
  // waitMs for input. Returns without waiting when keys are queued.
  void Poll(int waitMs);
  // A byte of a typed character: a key once the character is whole.
  void QueueByte(int byte);
  void QueueCharacter(unsigned ch);
  void QueueKeyCode(int key);
  void CheckStop();
  // After a stop signal: gives the terminal back, stops the program as the
  // signal would have, and once it is continued (in the foreground) takes
  // the terminal again and draws the whole screen anew. Also after a plain
  // continue, since whoever stopped the program may have used the terminal.
  void Suspend();

  void* term_ = nullptr;  // the curses SCREEN
  bool active_ = false;
  bool utf8_ = true;
  bool linuxConsole_ = false;
  bool tooSmall_ = false;
  bool fullRedraw_ = true;
  int inputFd_ = 0;
  int idleReads_ = 0;  // reads that found nothing though input was ready
  uint64_t drawnVersion_ = 0;
  int cursorVisibility_ = -1;
  int cursorCol_ = 0, cursorRow_ = 0;  // where the terminal's cursor was put
  unsigned currentHz_ = 0;
  std::unique_ptr<ScreenWriter> writer_;  // draws the screen
  int outputFd_ = 1;
  std::deque<uint8_t> keys_;
  TypedBytes typed_;  // a typed character not yet whole
};

}  // namespace tq
