/*
 * Loads SDL2 and libsndfile at run time and hands out tables of their function pointers. The first
 * call of Sdl() or Sndfile() opens that library, resolves the names in its table and keeps the
 * outcome, good or bad, in a static local. Checked then throws the kept error or returns the
 * table, so a failed load is not tried again. The library handle is not closed here, as the
 * pointers need the library to stay loaded.
 */
#include "platform/sound/sound_library.h"

#include "platform/sound/mediaplayer.h"
#include "platform/sound/sound_library_open.h"

#include <string>

namespace {

template <typename Library> struct Loaded {
    Library library;
    std::string error;
};

template <typename Function>
void Resolve(void *handle, const char *name, const char *what, Function *function, std::string *error)
{
    *function = reinterpret_cast<Function>(LibrarySymbol(handle, name));
    // The first missing function gives the message; later ones are still looked up but leave it
    // alone.
    if (!*function && error->empty())
        *error = std::string("Brak funkcji ") + name + " w bibliotece " + what + ".";
}

// The signal-handler hint is set before a caller can get the table and start SDL, and only when
// every function resolved, since SDL_SetHint could otherwise be null.
Loaded<SdlLibrary> LoadSdl()
{
    Loaded<SdlLibrary> loaded;
    void *handle = OpenLibrary(kSdlLibraryFile, "SDL2", &loaded.error);
    if (!handle)
        return loaded;
    SdlLibrary &l = loaded.library;
#define GRAJNIK_RESOLVE(name) Resolve(handle, #name, "SDL2", &l.name, &loaded.error);
    GRAJNIK_RESOLVE(SDL_SetHint)
    GRAJNIK_RESOLVE(SDL_InitSubSystem)
    GRAJNIK_RESOLVE(SDL_QuitSubSystem)
    GRAJNIK_RESOLVE(SDL_GetError)
    GRAJNIK_RESOLVE(SDL_OpenAudioDevice)
    GRAJNIK_RESOLVE(SDL_CloseAudioDevice)
    GRAJNIK_RESOLVE(SDL_PauseAudioDevice)
    GRAJNIK_RESOLVE(SDL_LockAudioDevice)
    GRAJNIK_RESOLVE(SDL_UnlockAudioDevice)
    GRAJNIK_RESOLVE(SDL_GetAudioDeviceStatus)
    GRAJNIK_RESOLVE(SDL_GetCurrentAudioDriver)
    GRAJNIK_RESOLVE(SDL_NewAudioStream)
    GRAJNIK_RESOLVE(SDL_AudioStreamPut)
    GRAJNIK_RESOLVE(SDL_AudioStreamGet)
    GRAJNIK_RESOLVE(SDL_AudioStreamFlush)
    GRAJNIK_RESOLVE(SDL_AudioStreamClear)
    GRAJNIK_RESOLVE(SDL_FreeAudioStream)
#undef GRAJNIK_RESOLVE
    if (loaded.error.empty())
        l.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return loaded;
}

Loaded<SndfileLibrary> LoadSndfile()
{
    Loaded<SndfileLibrary> loaded;
    void *handle = OpenLibrary(kSndfileLibraryFile, "libsndfile", &loaded.error);
    if (!handle)
        return loaded;
    SndfileLibrary &l = loaded.library;
#define GRAJNIK_RESOLVE(name) Resolve(handle, #name, "libsndfile", &l.name, &loaded.error);
    GRAJNIK_RESOLVE(sf_open_virtual)
    GRAJNIK_RESOLVE(sf_close)
    GRAJNIK_RESOLVE(sf_readf_float)
    GRAJNIK_RESOLVE(sf_seek)
    GRAJNIK_RESOLVE(sf_strerror)
#undef GRAJNIK_RESOLVE
    return loaded;
}

template <typename Library> const Library &Checked(const Loaded<Library> &loaded)
{
    if (!loaded.error.empty())
        throw MediaError(loaded.error);
    return loaded.library;
}

} // namespace

const SdlLibrary &Sdl()
{
    // A static local is initialised once, even when threads race to the first call.
    static const Loaded<SdlLibrary> loaded = LoadSdl();
    return Checked(loaded);
}

const SndfileLibrary &Sndfile()
{
    static const Loaded<SndfileLibrary> loaded = LoadSndfile();
    return Checked(loaded);
}
