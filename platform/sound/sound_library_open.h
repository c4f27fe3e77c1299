#pragma once

// How each system opens a library at run time; only sound_library.cpp uses it.

#include <string>

// The files of the two libraries, as the system names them.
extern const char kSdlLibraryFile[];
extern const char kSndfileLibraryFile[];

// The library `fileName`, or nullptr with "Nie można wczytać biblioteki <what>: <reason>" in
// *error.
void *OpenLibrary(const char *fileName, const char *what, std::string *error);
void *LibrarySymbol(void *library, const char *name);
