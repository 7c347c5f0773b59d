#pragma once
// The window's part of the settings file: the 22 field texts, and the save of all 24 entries.

class TForm1;

// Entries 3 to 24, in table order, into their fields; a missing entry gives an empty field.
void LoadFieldTexts(TForm1& form);

// All 24 entries in table order, put in place at once. A save that fails raises its error and
// leaves the file as it was.
void SaveSettings(TForm1& form);
