#pragma once

#include <QString>

// Kind 2: warning, 3: error, any other: information. A blank text shows nothing; a blank
// caption takes the kind's default ("Ostrzeżenie", "Błąd", "Informacja").
void ShowMessageBox(unsigned char kind, const QString &caption, const QString &text);

// A Yes/No question with a question-mark icon; a blank caption reads "Pytanie".
// True only for Yes.
bool AskYesNo(const QString &caption, const QString &question);
