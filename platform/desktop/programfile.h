#pragma once

#include <QString>

// The program's own file, with "/" between the names, found without an application object.
QString ProgramFilePath();
