-- Same text, places and frame counts as ../text.script (the TrueType case).
local WARMUP, FRAMES, GLYPHS = 20, 200, 2000
local LENGTHS = {50, 5}

local seed = 1
local function next_value(range)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return math.floor(seed / 256) % range
end

local font, strings, xs, ys
local case, frame, start = 1, 0, 0

local function make_texts()
  seed = 1
  local length = LENGTHS[case]
  strings, xs, ys = {}, {}, {}
  for i = 1, GLYPHS / length do
    local chars = {}
    for k = 1, length do chars[k] = string.char(33 + next_value(94)) end
    strings[i] = table.concat(chars)
    xs[i] = next_value(800 - 8 * length)
    ys[i] = next_value(600 - 16)
  end
end

function love.load()
  font = love.graphics.newFont("font.ttf", 14)
  love.graphics.setFont(font)
  print(string.format("%-9s %-8s %10s %14s", "per call", "glyphs", "fps", "glyphs/s"))
  make_texts()
end

function love.draw()
  if case > #LENGTHS then return end
  love.graphics.setColor(1, 0xE0 / 255, 0xA0 / 255, 1)
  for i = 1, #strings do love.graphics.print(strings[i], xs[i], ys[i]) end
end

function love.update()
  if case > #LENGTHS then return end
  frame = frame + 1
  if frame == WARMUP then start = love.timer.getTime() end
  if frame == WARMUP + FRAMES then
    local fps = FRAMES / (love.timer.getTime() - start)
    print(string.format("%-9d %-8d %10.1f %14.0f", LENGTHS[case], GLYPHS, fps, fps * GLYPHS))
    case, frame = case + 1, 0
    if case > #LENGTHS then love.event.quit() else make_texts() end
  end
end
