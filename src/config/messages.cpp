// Loading TR.TQS, filling a message's placeholders, and the exit handler's
// report of a run-time error.
#include "config/messages.h"

#include <array>
#include <cstdio>
#include <optional>

#include "config/path_params.h"
#include "core/escape.h"
#include "config/text_utils.h"
#include "console/console.h"
#include "core/program.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "driver/screen_utils.h"

namespace tq {

namespace {

// Loads the message texts on first use into a table that all lookups share, fills in their
// placeholders, and reports a run-time error when the program ends. CatalogueString starts the
// load and falls back to a numbered text, so FormatMessage and ExitHandler still work when the
// file cannot be opened. ResetMessages empties the table and lets the next lookup load it again.
bool g_catalogueLoaded = false;
std::array<std::optional<std::string>, CatalogueSize + 1> g_catalogue;

void LoadCatalogue() {
  // Once per run, even when it fails.
  g_catalogueLoaded = true;
  g_catalogue.fill(std::nullopt);
  BinaryFile file(CatalogueRecordSize);
  const int opened = file.Reset(ResolveName("TR.TQS"), dosmode::Read);
  // A catalogue that cannot be opened is tolerated and leaves the table empty; a later failure
  // goes to IoCheck.
  if (opened != 0) return;
  uint32_t records = 0;
  IoCheck(file.FileSize(records));
  // Record 0 is skipped, so a file of 58 records gives messages 1 to 57. The test for zero keeps
  // records - 1 from wrapping to a huge unsigned number.
  const uint32_t last = records == 0 ? 0 : std::min<uint32_t>(records - 1, CatalogueSize);
  if (last > 0) IoCheck(file.Seek(1));
  for (uint32_t i = 1; i <= last; ++i) {
    char record[CatalogueRecordSize];
    IoCheck(file.Read(record, 1));
    std::size_t n = 0;
    while (n < CatalogueRecordSize && record[n] != '\0') ++n;
    g_catalogue[i] = std::string(record, n);
  }
  IoCheck(file.Close());
}

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

std::string Decimal(long n) { return std::to_string(n); }

}  // namespace

void ResetMessages() {
  g_catalogueLoaded = false;
  g_catalogue.fill(std::nullopt);
}

std::string CatalogueString(int number) {
  if (!g_catalogueLoaded) LoadCatalogue();
  if (number >= 1 && number <= CatalogueSize && g_catalogue[static_cast<std::size_t>(number)])
    return *g_catalogue[static_cast<std::size_t>(number)];
  return ">> Tessimal string #" + Decimal(number);
}

// Cuts one assignment after another off the front of a until no percent sign is left. An unquoted
// value ends at the next semicolon, while a quoted one such as 'x;y' keeps its semicolon.
std::string FormatMessage(int number, std::string_view assignmentsIn) {
  std::string text = CatalogueString(number);
  std::string a(assignmentsIn.substr(0, 255));
  for (;;) {
    const std::size_t percent = a.find('%');
    if (percent == std::string::npos) return text;
    // The "=" that ends a placeholder's name is the first one after its
    // "%"; an "=" before it is ordinary text.
    const std::size_t equals = a.find('=', percent);
    if (equals == std::string::npos)
      FatalErrorNoWait("Illegal substitution syntax \"" + Shown(a) + "\"");
    const std::string placeholder = a.substr(percent, 2);
    a.erase(percent, equals - percent + 1);
    a = Trim(a, ' ');

    std::string value;
    if (!a.empty() && IsQuote(a[0])) {
      const std::size_t close = a.find(a[0], 1);
      if (close != std::string::npos) {
        value = a.substr(1, close - 1);
        a.erase(0, close + 1);
        // Left in place, this semicolon would stand before the next value and end it at once as
        // empty.
        if (!a.empty() && a[0] == ';') a.erase(0, 1);
      } else {
        // No closing quote: the rest of the assignment, without the
        // opening quote.
        const std::size_t semi = a.find(';');
        value = a.substr(1, semi == std::string::npos ? std::string::npos : semi - 1);
        a.erase(0, semi == std::string::npos ? a.size() : semi + 1);
      }
    } else {
      const std::size_t semi = a.find(';');
      value = a.substr(0, semi);
      a.erase(0, semi == std::string::npos ? a.size() : semi + 1);
    }
    // One trailing blank is dropped, and a value left empty is shown as an asterisk: "%1=;%2=B"
    // puts * for %1.
    if (!value.empty() && value.back() == ' ') value.pop_back();
    if (value.empty()) value = "*";

    // Just the first occurrence is filled; an assignment whose placeholder the text lacks has no
    // effect.
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  }
}

std::string FormatErrorAddress(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(address >> 16),
                static_cast<unsigned>(address & 0xFFFF));
  return text;
}

void ExitHandler() {
  // The exit chain runs the procedure installed before this one next.
  NormalCursor();
  EndState& end = ProgramEnd();
  // Other ends need only the cursor restored. The flag, set once the report is out, keeps it from
  // being printed twice.
  if (end.kind != EndKind::RunTimeError || end.runTimeErrorReported) return;

  TextScreen& s = Con().Screen();
  s.Window(1, 1, TextScreen::Cols, TextScreen::Rows);
  s.GotoXY(TextScreen::Cols, TextScreen::Rows);
  s.SetTextAttr(0x07);
  s.WriteLn();

  const int code = end.errorCode;
  const std::string addr = FormatErrorAddress(end.errorAddr);
  const std::string name = ProgramFileName.str();
  const std::string two = "%1=" + addr + ";%2=" + name;
  const std::string three = "%1=" + Decimal(code) + ";%2=" + addr + ";%3=" + name;
  auto line = [&](const std::string& text) { s.WriteLn(Shown(text)); };
  // Code 3 prints messages 59 and 60, while 4 has no case of its own and gets 66. A code outside 1
  // to 299 prints no message, yet the exit code still becomes 1.
  switch (code) {
    case 2: line(FormatMessage(57, two)); line(CatalogueString(58)); break;
    case 3: line(FormatMessage(59, two)); line(CatalogueString(60)); break;
    case 5: line(FormatMessage(61, two)); line(CatalogueString(62)); break;
    case 101: line(FormatMessage(63, two)); break;
    case 160: case 161: case 162: line(FormatMessage(64, three)); line(CatalogueString(65)); break;
    default:
      if (code >= 1 && code <= 99)
        line(FormatMessage(66, three));
      else if (code >= 100 && code <= 199)
        line(FormatMessage(67, three));
      else if (code >= 200 && code <= 299)
        line(FormatMessage(68, three));
      break;
  }
  s.WriteLn();
  end.runTimeErrorReported = true;
  end.exitCode = 1;
}

}  // namespace tq
