// Draws the program's screens along the demo road as SVG pictures for the
// documentation: the program runs in-process on a demo site (nwsim demo)
// with a memory console, which also shows what the MHS user utility
// writes, and each picture is that console's cells in their colours.
//
//   tq_doc_screens WORKSTATION OUT-DIR
//
// writes OUT-DIR/list.svg (the list as it opens), refused-address-book.svg
// and refused-duplicate.svg (the two refused F10s) and saved.svg (the
// save's last lines, as they stand just before the program ends).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "console/child_output.h"
#include "console/memory_console.h"
#include "console/text_screen.h"
#include "core/platform.h"
#include "driver/entry.h"
#include "sim/workstation_run.h"

namespace {

constexpr int CellW = 10, CellH = 20, FontSize = 17, Baseline = 16;

// The sixteen colours of the PC's text modes.
constexpr const char* Palette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                     "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                     "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// A cell's character (code page 437) as the SVG text's UTF-8.
std::string Escaped(uint8_t ch) {
  switch (ch) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return tq::Cp437ToUtf8(std::string(1, static_cast<char>(ch)));
  }
}

// One row's cells: the background in runs of one colour, the text in runs
// of one foreground colour, each run stretched to its cells so that the
// columns line up whatever monospace font draws it. Bit 7 (blink) is not
// drawn, as the terminal front end does not draw it.
std::string Svg(const tq::TextScreen& screen) {
  const int cols = tq::TextScreen::Cols, rows = tq::TextScreen::Rows;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(cols * CellW) +
                    "\" height=\"" + std::to_string(rows * CellH) + "\" viewBox=\"0 0 " +
                    std::to_string(cols * CellW) + " " + std::to_string(rows * CellH) +
                    "\" font-family=\"DejaVu Sans Mono, Consolas, Menlo, monospace\" font-size=\"" +
                    std::to_string(FontSize) + "\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(Palette[0]) + "\"/>\n";
  for (int row = 1; row <= rows; ++row) {
    const int y = (row - 1) * CellH;
    for (int col = 1; col <= cols;) {
      const int bg = (screen.At(col, row).attr >> 4) & 0x07;
      int end = col;
      while (end <= cols && ((screen.At(end, row).attr >> 4) & 0x07) == bg) ++end;
      if (bg != 0)
        svg += "<rect x=\"" + std::to_string((col - 1) * CellW) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string((end - col) * CellW) + "\" height=\"" + std::to_string(CellH) + "\" fill=\"" +
               Palette[bg] + "\"/>\n";
      col = end;
    }
    for (int col = 1; col <= cols;) {
      const int fg = screen.At(col, row).attr & 0x0F;
      int end = col;
      std::string text;
      int last = col - 1;  // the run's last cell that is not blank
      for (; end <= cols && (screen.At(end, row).attr & 0x0F) == fg; ++end) {
        const uint8_t ch = screen.At(end, row).ch;
        if (ch != 0 && ch != ' ') last = end;
      }
      for (int c = col; c <= last; ++c) {
        const uint8_t ch = screen.At(c, row).ch;
        text += Escaped(ch);  // 00h shows as a blank
      }
      if (last >= col)
        svg += "<text x=\"" + std::to_string((col - 1) * CellW) + "\" y=\"" + std::to_string(y + Baseline) +
               "\" textLength=\"" + std::to_string((last - col + 1) * CellW) +
               "\" lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\" fill=\"" + Palette[fg] + "\">" + text +
               "</text>\n";
      col = end;
    }
  }
  // The cursor, where it is shown, as the underline of a PC's text mode.
  const int ccol = screen.CursorCol(), crow = screen.CursorRow();
  if ((screen.CursorStart() & 0x20) == 0 && screen.CursorStart() <= screen.CursorEnd() && ccol >= 1 &&
      ccol <= cols && crow >= 1 && crow <= rows)
    svg += "<rect x=\"" + std::to_string((ccol - 1) * CellW) + "\" y=\"" + std::to_string(crow * CellH - 3) +
           "\" width=\"" + std::to_string(CellW) + "\" height=\"2\" fill=\"" +
           Palette[screen.At(ccol, crow).attr & 0x0F] + "\"/>\n";
  return svg + "</svg>\n";
}

// A memory console that hands each shown screen to a watcher: the save's
// lines are on the screen only until the program's end clears it.
class WatchedConsole : public tq::MemoryConsole {
 public:
  std::function<void(const tq::TextScreen&)> shown;
  void Refresh() override {
    if (shown) shown(Screen());
  }
};

bool Blank(const tq::TextScreen& screen) {
  for (int row = 1; row <= tq::TextScreen::Rows; ++row)
    if (screen.RowText(row).find_first_not_of(std::string(" \0", 2)) != std::string::npos) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tq_doc_screens WORKSTATION OUT-DIR\n");
    return 2;
  }
  const std::string out = argv[2];
  std::map<std::string, std::string> pictures;
  int code = 0;
  try {
    auto run = tq::sim::AdoptWorkstation(argv[1], "");
    WatchedConsole console;
    run->Dos().SetChildOutput([&console](std::string_view bytes) { tq::ShowChildOutput(console, bytes); });
    const auto shot = [&pictures](const char* name) {
      return [&pictures, name](tq::MemoryConsole& c) { pictures[name] = Svg(c.Screen()); };
    };
    // Once the last key is read: the last screen shown with something on
    // it, the save's last lines.
    console.shown = [&console, &pictures](const tq::TextScreen& screen) {
      if (console.ScriptDone() && !Blank(screen)) pictures["saved"] = Svg(screen);
    };
    // The demo road: the list; F10 refused by the address book (David
    // Miller's DMILLER), mended to DMILLER1; refused for the duplicate
    // JSMITH (Jane Smith's first), mended to JSMITH2; saved.
    console.Then(shot("list"))
        .Extended(tq::scan::F10)
        .Then(shot("refused-address-book"))
        .Keys("1")
        .Extended(tq::scan::F10)
        .Then(shot("refused-duplicate"))
        .Keys("2")
        .Extended(tq::scan::F10);
    tq::Platform platform;
    platform.console = &console;
    platform.dos = &run->Dos();
    platform.shell = run->Shell();
    code = tq::RunProgram(platform);
    run->Dos().SetChildOutput(nullptr);
    if (code != 0 || !console.ScriptDone()) {
      std::fprintf(stderr, "tq_doc_screens: the demo road did not end in a save (exit code %d); the screen:\n%s", code,
                   console.Dump().c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tq_doc_screens: %s\n", e.what());
    return 1;
  }
  for (const auto& [name, svg] : pictures) {
    std::ofstream f(out + "/" + name + ".svg", std::ios::binary);
    f << svg;
    if (!f.flush()) {
      std::fprintf(stderr, "tq_doc_screens: cannot write %s/%s.svg\n", out.c_str(), name.c_str());
      return 1;
    }
  }
  return pictures.size() == 4 ? 0 : 1;
}
