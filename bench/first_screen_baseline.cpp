// The baseline of the first screen: a minimal curses program that reads the
// files the program reads at its start, splits the list files into fields,
// joins the saved short names and access flags to the users and groups,
// sorts them by short name and shows the same framed list, then waits for
// a key.
//   usage: tq_first_screen_baseline USERS GROUPS SAVED ACCESS [OTHER...]
// (OTHER: further files read whole, as the program reads them.)
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/baseline_load.h"

namespace {

using tq::bench::BaselineEntry;

void Put(int row, int col, const std::wstring& text, int pair, attr_t attr = A_NORMAL) {
  std::vector<cchar_t> cells(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t wc[2] = {text[i], L'\0'};
    setcchar(&cells[i], wc, attr, static_cast<short>(pair), nullptr);
  }
  mvadd_wchnstr(row, col, cells.data(), static_cast<int>(cells.size()));
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s USERS GROUPS SAVED ACCESS [OTHER...]\n", argv[0]);
    return 2;
  }
  for (int i = 5; i < argc; ++i) tq::bench::ReadWholeFile(argv[i]);
  const std::vector<BaselineEntry> entries = tq::bench::BaselineLoad(argv[1], argv[2], argv[3], argv[4]);

  std::setlocale(LC_CTYPE, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  start_color();
  init_pair(1, COLOR_WHITE, COLOR_BLUE);
  init_pair(2, COLOR_WHITE + 8, COLOR_BLUE);
  init_pair(3, COLOR_BLACK, COLOR_WHITE);
  for (int r = 0; r < 24; ++r) Put(r, 0, std::wstring(80, L' '), 1);
  Put(0, 0, L"╔" + std::wstring(78, L'═') + L"╗", 2);
  for (int r = 1; r < 23; ++r) Put(r, 0, L"║", 2), Put(r, 79, L"║", 2);
  Put(4, 0, L"╠" + std::wstring(78, L'═') + L"╣", 2);
  Put(19, 0, L"╠" + std::wstring(78, L'═') + L"╣", 2);
  Put(23, 0, L"╚" + std::wstring(78, L'═') + L"╝", 2);
  Put(1, 24, L" Tessimal MHS Configuration ", 2);
  Put(1, 62, Wide(std::to_string(entries.size()) + " Users/Groups"), 1);
  Put(3, 4, L"First Name     Last Name           MHS Short Name       MHS Access", 1);
  for (int r = 0; r < 14 && r < static_cast<int>(entries.size()); ++r) {
    const BaselineEntry& e = entries[static_cast<std::size_t>(r)];
    Put(5 + r, 5, Wide(e.first.substr(0, 14)), 1);
    Put(5 + r, 20, Wide(e.last.substr(0, 20)), 1);
    Put(5 + r, 42, Wide(e.shortName), 2);
    if (e.user) Put(5 + r, 62, e.access ? L"Yes" : L"No", 2);
  }
  Put(20, 20, L" Verify MHS names, edit as necessary", 1);
  Put(21, 3, L" Spacebar ", 3);
  Put(21, 13, L"  Enable/disable MHS Access", 1);
  Put(22, 13, L" (ability to send MHS notes)", 1);
  Put(21, 45, L" F10 ", 3);
  Put(21, 50, L"  SAVE and Continue ", 1);
  move(5, 42 + static_cast<int>(entries.empty() ? 0 : entries[0].shortName.size()));
  refresh();
  getch();
  endwin();
  return 0;
}
