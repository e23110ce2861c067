#pragma once

// The type tags of the engine's script classes, in one table. They are part
// of the object dump format (an instance record carries its class's tag), so
// a tag never changes once a class has one.
namespace type_tag {
constexpr int Stream = 100;
constexpr int File = 101;
constexpr int Blob = 102;
constexpr int Canvas = 200;
constexpr int Rect = 300;
constexpr int Vec2 = 301;
constexpr int Texture = 400;
constexpr int Font = 401;
constexpr int Sound = 500;
constexpr int SoundEffect = 501;
constexpr int ZStream = 800;
}  // namespace type_tag
