#pragma once

#include <QLoggingCategory>

// The program's one logging category, in the lowest layer so that every layer can use it.
// Errors that the program discards on purpose (a song that will not play, a Stop with nothing
// open, a cancelled import) leave a debug line here, so QT_LOGGING_RULES="grajnik.debug=true"
// tells why nothing happened; the user sees nothing.
Q_DECLARE_LOGGING_CATEGORY(lcGrajnik)
