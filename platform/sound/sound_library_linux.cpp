// Opening the sound libraries on Linux: by their sonames, through the dynamic linker.

#include "platform/sound/sound_library_open.h"

#include <dlfcn.h>

const char kSdlLibraryFile[] = "libSDL2-2.0.so.0";
const char kSndfileLibraryFile[] = "libsndfile.so.1";

void *OpenLibrary(const char *soname, const char *what, std::string *error)
{
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        *error = std::string("Nie można wczytać biblioteki ") + what + ": " + (reason ? reason : "");
    }
    return handle;
}

void *LibrarySymbol(void *library, const char *name)
{
    return ::dlsym(library, name);
}
