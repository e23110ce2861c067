-- The sprite benchmark's workload as a LÖVE game, to compare our engine with
-- another 2D engine on the same software renderer:
--   love bench/video/love        (Debian package `love`; not a project dependency)
-- It prints the same table as sprites.script (sprites per second only).
function love.conf(t)
  t.window.width, t.window.height, t.window.vsync = 800, 600, 0
  t.modules.audio, t.modules.sound = false, false
end
