/*
 * Turns the facts a save leaves behind into a short plain-text report. The save code fills one
 * shared record through SaveRecord and NoteRegistered, and SaveReportText only reads it, so the
 * text shows the record as it stands at the call. Count and NameList build the phrases, and
 * ReportLine wraps each finished sentence and appends it to the result. Nothing is printed here:
 * the caller gets a string, which stays empty until the record's saved flag is set.
 */
#include "mhs/save_report.h"

#include <algorithm>

#include "core/escape.h"

namespace tq {
namespace {

// Lives across the saves of a run: registered and failed keep growing until ResetSaveRecord, while
// SaveRun sets the file and NETDIR.TAB counts afresh.
SaveFacts g_facts;

// At most this many names in a list; the rest are counted.
constexpr std::size_t NamesShown = 10;
constexpr std::size_t FailuresShown = 5;
// A line fits a terminal of 80 columns without the terminal's own wrap.
constexpr std::size_t LineWidth = 79;

// Only exactly 1 takes the singular, so zero reads "0 entries".
std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < NamesShown; ++i)
    out += (i == 0 ? "" : ", ") + EscapeControlChars(names[i]);
  // With 12 names, ten are listed and " and 2 more" follows.
  if (names.size() > NamesShown) out += " and " + std::to_string(names.size() - NamesShown) + " more";
  return out;
}

// A line of the report, wrapped between words; the lines it continues on
// are indented by two blanks. A word longer than a line stays whole.
void ReportLine(std::string& out, const std::string& text) {
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view word(text.data() + start, end - start);
    const bool first = line.empty();
    // The 1 is the blank before the word: after 70 characters a word of 8 still fits (79), one of
    // 9 starts a new line.
    if (!first && line.size() + 1 + word.size() > LineWidth) {
      out += line + "\n";
      // The indent makes the line non-empty, so first stays false from here on; the word is joined
      // below without a further blank.
      line = "  ";
    } else if (!first) {
      line += ' ';
    }
    line += word;
    start = end + 1;
  }
  // The loop writes a line out only when the next word overflows it, so the last one is still
  // pending here.
  out += line + "\n";
}

}  // namespace

SaveFacts& SaveRecord() { return g_facts; }
void ResetSaveRecord() { g_facts = SaveFacts{}; }

void NoteRegistered(std::string_view shortName) {
  // A name registered again (Shift-F10 after a stopped F10) is listed once.
  if (std::find(g_facts.registered.begin(), g_facts.registered.end(), shortName) == g_facts.registered.end())
    g_facts.registered.emplace_back(shortName);
}

std::string SaveReportText(const SaveFacts& f) {
  if (!f.saved) return {};
  std::string out;
  if (f.registered.empty())
    ReportLine(out, "Saved: no short name needed registering with MHS.");
  else
    ReportLine(out, "Saved: " + Count(f.registered.size(), "short name", "short names") +
                        " registered with MHS (" + NameList(f.registered) + ").");
  for (std::size_t i = 0; i < f.failed.size() && i < FailuresShown; ++i)
    ReportLine(out, "Failed at an earlier F10 of this run: " + EscapeControlChars(f.failed[i]) + ".");
  // Seven failures give five lines of their own and then "and 2 more failed".
  if (f.failed.size() > FailuresShown)
    ReportLine(out, "and " + std::to_string(f.failed.size() - FailuresShown) + " more failed at an earlier F10.");
  // The casts need counts that are not negative; SaveRun ensures this by storing at least 0.
  ReportLine(out, "MHSUSERS.TXT " + Count(static_cast<std::size_t>(f.usersEntries), "entry", "entries") +
                      " and TQNETDIR.TAB " + Count(static_cast<std::size_t>(f.tqnetdirRecords), "record", "records") +
                      " rewritten in " + EscapeControlChars(f.productDir) + ".");
  // Zero is tested first, because netdirChanged is also empty when no record was found.
  if (f.netdirRewritten == 0)
    ReportLine(out, "NETDIR.TAB in " + EscapeControlChars(f.netdirDir) + ": no user record found to edit.");
  else if (f.netdirChanged.empty())
    ReportLine(out, "NETDIR.TAB in " + EscapeControlChars(f.netdirDir) + ": " +
                        Count(static_cast<std::size_t>(f.netdirRewritten), "user record", "user records") +
                        " rewritten, none of them changed.");
  else
    ReportLine(out, "NETDIR.TAB in " + EscapeControlChars(f.netdirDir) + ": " +
                        Count(static_cast<std::size_t>(f.netdirRewritten), "user record", "user records") +
                        " rewritten, " + std::to_string(f.netdirChanged.size()) + " of them changed (" +
                        NameList(f.netdirChanged) + ").");
  if (f.gatewayFiles.empty())
    ReportLine(out, "Gateway directory " + EscapeControlChars(f.gatewayDir) + ": no file written.");
  else
    ReportLine(out, "Gateway files written to " + EscapeControlChars(f.gatewayDir) + " (" +
                        NameList(f.gatewayFiles) + ").");
  if (!f.notShareable.empty()) ReportLine(out, "Not made shareable: " + NameList(f.notShareable) + ".");
  return out;
}

std::string SaveReportText() { return SaveReportText(g_facts); }

}  // namespace tq
