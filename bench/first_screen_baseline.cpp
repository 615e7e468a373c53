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

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// "a","b","c" -> a, b, c
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) fields.push_back(std::move(cur)), cur.clear();
    else cur += c;
  }
  fields.push_back(cur);
  return fields;
}

std::string Key(const std::string& first, const std::string& last) {
  std::string k;
  for (char c : first + last)
    if (static_cast<unsigned char>(c) > ' ' && std::string_view("\"'(),-.").find(c) == std::string_view::npos)
      k += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return k;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

struct Entry {
  std::string first, last, shortName;
  bool user = false;
  int access = 1;
};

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
  for (int i = 5; i < argc; ++i) ReadWhole(argv[i]);

  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> byKey;
  for (const std::string& line : Lines(ReadWhole(argv[1]))) {
    std::vector<std::string> f = Fields(line);
    if (f.size() < 3) continue;
    Entry e{f[0], f[1], "", true, 1};
    byKey.emplace(Key(e.first, e.last), entries.size());
    entries.push_back(e);
  }
  for (const std::string& line : Lines(ReadWhole(argv[2]))) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const std::size_t blank = name.find(' ');
    Entry e{blank == std::string::npos ? "" : name.substr(0, blank),
            blank == std::string::npos ? name : name.substr(blank + 1), "", false, 0};
    if (byKey.emplace(Key(e.first, e.last), entries.size()).second) entries.push_back(e);
  }
  for (const std::string& line : Lines(ReadWhole(argv[3]))) {
    std::vector<std::string> f = Fields(line);
    if (f.size() < 3) continue;
    auto it = byKey.find(Key(f[0], f[1]));
    if (it != byKey.end()) entries[it->second].shortName = f[2].substr(0, std::min<std::size_t>(8, f[2].find(' ')));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return Upper(a.shortName) < Upper(b.shortName); });
  const std::string access = ReadWhole(argv[4]);
  std::unordered_map<std::string, int> flags;
  for (std::size_t at = 0; at + 256 <= access.size(); at += 256)
    flags.emplace(access.substr(at + 12, static_cast<unsigned char>(access[at + 11])),
                  static_cast<unsigned char>(access[at + 175]));
  for (Entry& e : entries)
    if (auto it = flags.find(e.shortName); it != flags.end()) e.access = it->second;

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
    const Entry& e = entries[static_cast<std::size_t>(r)];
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
