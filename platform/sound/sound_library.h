#pragma once

#include <SDL.h>
#include <sndfile.h>

// SDL (the sound device) and libsndfile (the decoder), loaded at the first song rather than
// with the program: with their codecs and sound-server clients they pull in some thirty
// libraries that a start-up would otherwise load for nothing.
struct SdlLibrary {
#define GRAJNIK_SDL_FUNCTION(name) decltype(&::name) name = nullptr;
    GRAJNIK_SDL_FUNCTION(SDL_SetHint)
    GRAJNIK_SDL_FUNCTION(SDL_InitSubSystem)
    GRAJNIK_SDL_FUNCTION(SDL_QuitSubSystem)
    GRAJNIK_SDL_FUNCTION(SDL_GetError)
    GRAJNIK_SDL_FUNCTION(SDL_OpenAudioDevice)
    GRAJNIK_SDL_FUNCTION(SDL_CloseAudioDevice)
    GRAJNIK_SDL_FUNCTION(SDL_PauseAudioDevice)
    GRAJNIK_SDL_FUNCTION(SDL_LockAudioDevice)
    GRAJNIK_SDL_FUNCTION(SDL_UnlockAudioDevice)
    GRAJNIK_SDL_FUNCTION(SDL_GetAudioDeviceStatus)
    GRAJNIK_SDL_FUNCTION(SDL_GetCurrentAudioDriver)
    GRAJNIK_SDL_FUNCTION(SDL_NewAudioStream)
    GRAJNIK_SDL_FUNCTION(SDL_AudioStreamPut)
    GRAJNIK_SDL_FUNCTION(SDL_AudioStreamGet)
    GRAJNIK_SDL_FUNCTION(SDL_AudioStreamFlush)
    GRAJNIK_SDL_FUNCTION(SDL_AudioStreamClear)
    GRAJNIK_SDL_FUNCTION(SDL_FreeAudioStream)
#undef GRAJNIK_SDL_FUNCTION
};

struct SndfileLibrary {
#define GRAJNIK_SNDFILE_FUNCTION(name) decltype(&::name) name = nullptr;
    GRAJNIK_SNDFILE_FUNCTION(sf_open_virtual)
    GRAJNIK_SNDFILE_FUNCTION(sf_close)
    GRAJNIK_SNDFILE_FUNCTION(sf_readf_float)
    GRAJNIK_SNDFILE_FUNCTION(sf_seek)
    GRAJNIK_SNDFILE_FUNCTION(sf_strerror)
#undef GRAJNIK_SNDFILE_FUNCTION
};

// The loaded functions; each throws MediaError when its library or one of the functions is
// missing. SDL comes with its signal handlers switched off: it would otherwise take SIGINT and
// SIGTERM for itself, and the program could no longer be ended by them.
const SdlLibrary &Sdl();
const SndfileLibrary &Sndfile();
