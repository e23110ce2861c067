#pragma once

#include <SDL.h>

class IStream;

// An SDL_RWops that reads, writes and seeks an IStream, so SDL_image decodes
// from and encodes to any engine stream. The RWops holds one reference to the
// stream; SDL_RWclose drops it and frees the RWops.
SDL_RWops* CreateStreamRWops(IStream* stream);
// True when some write through the RWops transferred fewer bytes than asked
// (the PNG encoder does not always notice a short write).
bool StreamRWopsWriteFailed(SDL_RWops* ops);
// Throws again what a transfer through the RWops threw (a Blob out of memory);
// called once SDL has returned, as the exception cannot pass through it.
void RethrowStreamRWopsException(SDL_RWops* ops);
