#pragma once

#include "graphics/Canvas.h"
#include "graphics/Font.h"
#include "graphics/Texture.h"
#include "script/Binding.h"

extern ScriptClass CanvasClass;
extern ScriptClass TextureClass;
extern ScriptClass FontClass;

// Reads the width and height of a Canvas or Texture payload and makes the
// canvas for its pixels: "Read error" for a short read (or a stream too
// short for the pixels), "Invalid dimensions" for sizes below 1 or a byte
// count beyond 32 bits. Raises (see script/Binding.h).
Ref<Canvas> LoadCanvasPayload(HSQUIRRELVM v, IStream& stream);
// Writes the name field, the sizes and the pixels; false on a short write.
bool DumpCanvasPayload(IStream& stream, const ScriptClass& cls, const Canvas& canvas);

extern const ScriptModule CanvasModule;  // Canvas and the colour functions
