#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

// SDL and SDL_mixer, loaded at the first use rather than with the program: their decoders pull in
// some forty libraries, whose loading would otherwise delay every start-up of the player.
struct SdlLibrary {
#define GRAJNIK_SDL_FUNCTION(name) decltype(&::name) name = nullptr;
    GRAJNIK_SDL_FUNCTION(SDL_InitSubSystem)
    GRAJNIK_SDL_FUNCTION(SDL_QuitSubSystem)
    GRAJNIK_SDL_FUNCTION(SDL_GetError)
    GRAJNIK_SDL_FUNCTION(SDL_SetError)
    GRAJNIK_SDL_FUNCTION(SDL_RWFromFile)
    GRAJNIK_SDL_FUNCTION(SDL_AllocRW)
    GRAJNIK_SDL_FUNCTION(SDL_FreeRW)
    GRAJNIK_SDL_FUNCTION(SDL_RWseek)
    GRAJNIK_SDL_FUNCTION(SDL_RWread)
    GRAJNIK_SDL_FUNCTION(SDL_RWclose)
    GRAJNIK_SDL_FUNCTION(Mix_OpenAudio)
    GRAJNIK_SDL_FUNCTION(Mix_CloseAudio)
    GRAJNIK_SDL_FUNCTION(Mix_LoadMUSType_RW)
    GRAJNIK_SDL_FUNCTION(Mix_FreeMusic)
    GRAJNIK_SDL_FUNCTION(Mix_PlayMusic)
    GRAJNIK_SDL_FUNCTION(Mix_HaltMusic)
#undef GRAJNIK_SDL_FUNCTION
};

// The loaded functions; throws MediaError when the libraries or one of the functions are missing.
const SdlLibrary &Sdl();
