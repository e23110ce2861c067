-- The text benchmark's workload as a LÖVE game (see ../text.script):
--   love bench/video/love-text   (with font.ttf, DejaVu Sans, beside main.lua;
--   compare.py --workload text puts it there)
function love.conf(t)
  t.window.width, t.window.height, t.window.vsync = 800, 600, 0
  t.modules.audio, t.modules.sound = false, false
end
