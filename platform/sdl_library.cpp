/*
 * Loads SDL and its mixer at run time and gives callers a table of function pointers. The first
 * call of Sdl() opens the library and looks up the names; later calls reuse that result, be it the
 * table or the error.
 */
#include "platform/sdl_library.h"

#include "platform/mediaplayer.h"

#include <string>

#include <dlfcn.h>

namespace {

struct Loaded {
    SdlLibrary library;
    std::string error;
};

using Handle = void *;

Handle OpenLibrary(std::string *error)
{
    // The mixer brings SDL itself in as its dependency; dlsym searches both.
    Handle handle = ::dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        // dlerror may return null, which std::string must not be built from.
        const char *reason = ::dlerror();
        *error = std::string("Nie można wczytać biblioteki SDL2_mixer: ") + (reason ? reason : "");
    }
    return handle;
}

template <typename Function>
bool Resolve(Handle handle, const char *name, Function *function, std::string *error)
{
    *function = reinterpret_cast<Function>(::dlsym(handle, name));
    // Keeps the first missing name; later misses leave the message alone.
    if (!*function && error->empty())
        *error = std::string("Brak funkcji ") + name + " w bibliotece SDL.";
    return *function != nullptr;
}

Loaded Load()
{
    Loaded loaded;
    const Handle handle = OpenLibrary(&loaded.error);
    if (!handle)
        return loaded;
    SdlLibrary &l = loaded.library;
    std::string *error = &loaded.error;
// One name serves as both symbol and field, so the two must be spelled alike.
#define GRAJNIK_RESOLVE(name) Resolve(handle, #name, &l.name, error);
    GRAJNIK_RESOLVE(SDL_InitSubSystem)
    GRAJNIK_RESOLVE(SDL_QuitSubSystem)
    GRAJNIK_RESOLVE(SDL_GetError)
    GRAJNIK_RESOLVE(SDL_SetError)
    GRAJNIK_RESOLVE(SDL_RWFromFile)
    GRAJNIK_RESOLVE(SDL_AllocRW)
    GRAJNIK_RESOLVE(SDL_FreeRW)
    GRAJNIK_RESOLVE(SDL_RWseek)
    GRAJNIK_RESOLVE(SDL_RWread)
    GRAJNIK_RESOLVE(SDL_RWclose)
    GRAJNIK_RESOLVE(Mix_OpenAudio)
    GRAJNIK_RESOLVE(Mix_CloseAudio)
    GRAJNIK_RESOLVE(Mix_LoadMUSType_RW)
    GRAJNIK_RESOLVE(Mix_FreeMusic)
    GRAJNIK_RESOLVE(Mix_PlayMusic)
    GRAJNIK_RESOLVE(Mix_HaltMusic)
#undef GRAJNIK_RESOLVE
    return loaded;
}

} // namespace

const SdlLibrary &Sdl()
{
    // The throw comes after initialization, so a failed load is remembered and every later call
    // throws again without retrying.
    static const Loaded loaded = Load();
    if (!loaded.error.empty())
        throw MediaError(loaded.error);
    return loaded.library;
}
