-- Same positions, textures and frame counts as ../sprites.script.
local WARMUP, FRAMES = 20, 200
local CASES = {{1, 1000}, {1, 5000}, {1, 20000}, {8, 1000}, {8, 5000}, {8, 20000}}

local seed = 1
local function next_position(range)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return math.floor(seed / 256) % range
end

local textures, xs, ys = {}, {}, {}
local case, frame, start = 1, 0, 0

local function place_sprites()
  xs, ys = {}, {}
  for i = 1, CASES[case][2] do
    xs[i] = next_position(800 - 32)
    ys[i] = next_position(600 - 32)
  end
end

function love.load()
  for t = 0, 7 do
    local image = love.image.newImageData(32, 32)
    for i = 0, 1023 do
      local rgb = ((i * 37 + t * 91) * 256) % 4294967296
      image:setPixel(i % 32, math.floor(i / 32), math.floor(rgb / 16777216) % 256 / 255,
                     math.floor(rgb / 65536) % 256 / 255, math.floor(rgb / 256) % 256 / 255,
                     (i % 32 < 4) and 0.5 or 1)
    end
    textures[t + 1] = love.graphics.newImage(image)
  end
  print(string.format("%-9s %-8s %10s %14s", "textures", "sprites", "fps", "sprites/s"))
  place_sprites()
end

function love.draw()
  if case > #CASES then return end
  local count, sprites = CASES[case][1], CASES[case][2]
  for i = 1, sprites do love.graphics.draw(textures[(i - 1) % count + 1], xs[i], ys[i]) end
end

function love.update()
  if case > #CASES then return end
  frame = frame + 1
  if frame == WARMUP then start = love.timer.getTime() end
  if frame == WARMUP + FRAMES then
    local fps = FRAMES / (love.timer.getTime() - start)
    print(string.format("%-9d %-8d %10.1f %14.0f", CASES[case][1], CASES[case][2], fps, fps * CASES[case][2]))
    case, frame = case + 1, 0
    if case > #CASES then love.event.quit() else place_sprites() end
  end
end
