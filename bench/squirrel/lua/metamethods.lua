-- Metamethod-heavy code: a Vec class with __add/__sub/__mul/__div/__unm
-- creating a temporary object per operation, __lt used by comparisons and
-- sort, __tostring, and a packed Color class whose fields are served by
-- __index/__newindex functions. Lua's numbers are doubles where the
-- original's floats are single precision, so the checksum differs.

local format = string.format

local Vec = {}
Vec.__index = Vec
local function vec(x, y) return setmetatable({ x = x, y = y }, Vec) end
Vec.__add = function(a, o) return vec(a.x + o.x, a.y + o.y) end
Vec.__sub = function(a, o) return vec(a.x - o.x, a.y - o.y) end
Vec.__mul = function(a, s)
    if getmetatable(s) == Vec then return vec(a.x * s.x, a.y * s.y) end
    return vec(a.x * s, a.y * s)
end
Vec.__div = function(a, s) return vec(a.x / s, a.y / s) end
Vec.__unm = function(a) return vec(-a.x, -a.y) end
local function cmp(a, o)
    local p, q = a.x * a.x + a.y * a.y, o.x * o.x + o.y * o.y
    if p < q then return -1 end
    if p > q then return 1 end
    if a.x ~= o.x then return a.x < o.x and -1 or 1 end
    if a.y ~= o.y then return a.y < o.y and -1 or 1 end
    return 0
end
Vec.__lt = function(a, o) return cmp(a, o) < 0 end
Vec.__tostring = function(a) return format("(%.3f, %.3f)", a.x, a.y) end
function Vec.dot(a, o) return a.x * o.x + a.y * o.y end

local Color = {}
Color.__index = function(c, k)
    local packed = rawget(c, "packed")
    if k == "r" then return band(shr(packed, 16), 255) end
    if k == "g" then return band(shr(packed, 8), 255) end
    if k == "b" then return band(packed, 255) end
    error(nil)
end
Color.__newindex = function(c, k, v)
    v = v < 0 and 0 or (v > 255 and 255 or v)
    local packed = rawget(c, "packed")
    if k == "r" then rawset(c, "packed", bor(band(packed, 0x00ffff), shl(v, 16)))
    elseif k == "g" then rawset(c, "packed", bor(band(packed, 0xff00ff), shl(v, 8)))
    elseif k == "b" then rawset(c, "packed", bor(band(packed, 0xffff00), v))
    else error(nil) end
end
local function color(r, g, b) return setmetatable({ packed = bor(bor(shl(r, 16), shl(g, 8)), b) }, Color) end

local function toint(x) if x >= 0 then return math.floor(x) end return math.ceil(x) end

local N = 300
local STEPS = 1250
local DT = 0.015625
local center = vec(64.0, 48.0)

local pos, vel, tint = {}, {}, {}
for i = 0, N - 1 do
    pos[#pos + 1] = vec((i % 20) * 6.5, idiv(i, 20) * 6.0)
    vel[#vel + 1] = vec((i % 7) - 3.0, (i % 5) - 2.0)
    tint[#tint + 1] = color(i % 256, (i * 3) % 256, (i * 7) % 256)
end

local closer = 0
for s = 0, STEPS - 1 do
    for i = 1, N do
        local p, v = pos[i], vel[i]
        local toc = center - p
        local acc = toc * 0.5 - v * 0.125
        v = v + acc * DT
        local np = p + v * DT
        if np < p then closer = closer + 1 end
        if s % 10 == 0 then v = v * vec(1.0, 0.96875) end
        pos[i] = np
        vel[i] = (-(-v)) / 1.0
        local c = tint[i]
        c.r = c.r + 1
        c.g = c.g - band(s + i - 1, 1)
        c.b = band(c.b + c.r, 255)
    end
end

local sorted = {}
for i = 1, N do sorted[i] = pos[i] end
table.sort(sorted)
local sx, sy, sd = 0.0, 0.0, 0.0
for i = 0, N - 1 do
    local p = sorted[i + 1]
    sx = sx + p.x
    sy = sy + p.y
    sd = sd + p:dot(center) * (i % 3)
end
local csum = 0
for _, c in ipairs(tint) do csum = (csum * 31 + c.r + c.g * 3 + c.b * 7) % 16777213 end
local text = tostring(sorted[1]) .. tostring(sorted[N])
local tsum = 0
for k = 1, #text do tsum = (tsum * 7 + string.byte(text, k)) % 65521 end

local h = 0
for _, v in ipairs({toint(sx / N * 100), toint(sy / N * 100), toint(sd / N * 10), closer, csum, tsum}) do
    h = (h * 31 + band(v, 0xffffff)) % 16777213
end
print("metamethods: " .. h)
