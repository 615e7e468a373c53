// The program's one screen: a framed list of all users and groups with
// their names, MHS short names and, for users, MHS access; and the step that
// adds a typed character to the current short name.
#pragma once

namespace tq {

void DrawMainScreen();
void DrawHelpLines();
void DrawStatusArea();
void DrawList();
void AppendShortNameChar();

// The list window: 14 rows, one entry per row.
void SetListWindow();

}  // namespace tq
