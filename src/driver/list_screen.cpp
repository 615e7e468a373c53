/*
 * Paints the framed list, the help or error lines below it and the edit cursor, all from the
 * shared entry table and cursor variables. Positions count from the window last set, so order
 * matters: DrawMainScreen expects the full screen, and DrawList paints into the list window that
 * DrawStatusArea leaves selected. AppendShortNameChar changes only the table and EditColumn; the
 * new text shows at the next DrawList.
 */
#include "driver/list_screen.h"

#include <algorithm>
#include <string>

#include "driver/configuration.h"
#include "driver/screen_utils.h"
#include "driver/tables.h"

namespace tq {
namespace {

const FrameRecord MainFrame{1, 1, 1, 80, 24};

TextScreen& Screen() { return Con().Screen(); }

void WriteAt(int x, int y, std::string_view text) {
  Screen().GotoXY(x, y);
  Screen().Write(text);
}

void SetHelpWindow() { Screen().Window(2, 21, 79, 23); }
void SetErrorBar() { Screen().Window(3, 21, 78, 23); }

}  // namespace

void SetListWindow() { Screen().Window(2, 6, 79, 19); }

void DrawMainScreen() {
  SetNormalColor();
  Screen().ClrScr();
  DrawFrame(MainFrame);
  DrawSeparator(5, 1, 80, 1);
  DrawSeparator(20, 1, 80, 1);
  WriteAt(25, 2, " Tessimal MHS Configuration ");
  SetNormalColor();
  // At column 63 while it fits before the frame's right edge; a larger
  // count moves left instead of overwriting the edge.
  const std::string count = std::to_string(EntryCount) + " Users/Groups";
  // "1200 Users/Groups" has 17 characters and just fits, from column 63 to 79; a five-digit count
  // has 18 and starts at column 62.
  WriteAt(std::min(63, 80 - static_cast<int>(count.size())), 2, count);
  WriteAt(5, 4, "First Name     Last Name           MHS Short Name       MHS Access");
}

void DrawHelpLines() {
  SetHelpWindow();
  SetNormalColor();
  Screen().ClrScr();
  WriteAt(20, 1, " Verify MHS names, edit as necessary");
  SetReverseColor();
  WriteAt(3, 2, " Spacebar ");
  SetNormalColor();
  Screen().Write("  Enable/disable MHS Access");
  WriteAt(13, 3, " (ability to send MHS notes)");
  SetReverseColor();
  WriteAt(45, 2, " F10 ");
  SetNormalColor();
  Screen().Write("  SAVE and Continue ");
}

// A refusal is shown once: writing its message clears DuplicateState, so the next call brings the
// help lines back.
void DrawStatusArea() {
  Screen().ClrScr();
  if (DuplicateState != 0) {
    SetErrorBar();
    SetReverseColor();
    Screen().ClrScr();
    Screen().GotoXY(8, 2);
    SetHighlightColor();
  } else {
    DrawHelpLines();
  }
  if (DuplicateState == 1) {
    Screen().Write("  ERROR: Duplicate MHS Names Found, Please Resolve Conflict  ");
    DuplicateState = 0;
  } else if (DuplicateState == 2) {
    Screen().Write("  ERROR: MHS Name Duplicated on another Server, Please Modify  ");
    DuplicateState = 0;
  } else if (DuplicateState == 3) {
    Screen().Write("  ERROR: Another Save Running in this Product Directory, F10 Later  ");
    DuplicateState = 0;
  } else if (DuplicateState == 4) {
    Screen().Write("  ERROR: Another Save Running on this MHS, Press F10 Again Later  ");
    DuplicateState = 0;
  }
  SetNormalColor();
  SetListWindow();
}

void DrawList() {
  Screen().ClrScr();
  // The entry just above row 1: with CurrentEntry 20 on CurrentRow 5 it is 15, so the 14 rows show
  // entries 16 to 29.
  const int top = CurrentEntry - CurrentRow;
  for (int r = 1; r <= 14; ++r) {
    const int e = top + r;
    if (e < 1 || e > EntryCount) continue;
    const UserEntry& u = Entries[e];
    SetNormalColor();
    WriteAt(5, r, std::string_view(u.FirstName).substr(0, 14));
    WriteAt(20, r, std::string_view(u.LastName).substr(0, 20));
    SetHighlightColor();
    WriteAt(42, r, ShortNameText(u));
    if (IsUser(u)) WriteAt(62, r, u.MhsAccess != 0 ? "Yes" : "No");
  }
  // Short names start at column 42, so EditColumn 1 puts the cursor on their first character.
  Screen().GotoXY(EditColumn + 41, CurrentRow);
}

// Typing cuts off what stood from the cursor on: with JSMITH and EditColumn 3, an X gives JSX and
// EditColumn 4. At EditColumn 9 all eight places are used, so the key only clicks.
void AppendShortNameChar() {
  if (EntryCount < 1) return;  // nothing to type into
  UserEntry& u = Entries[CurrentEntry];
  if (EditColumn <= 8) {
    std::string name(ShortNameText(u));
    name.resize(static_cast<std::size_t>(EditColumn - 1));
    name.push_back(static_cast<char>(LastKey));
    u.ShortName = name;
    ++EditColumn;
  } else {
    Click();
  }
}

}  // namespace tq
