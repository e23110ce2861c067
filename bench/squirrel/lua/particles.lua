-- Float math: a particle field, each particle pulled by a damped spring
-- towards its own wobbling anchor (sin/cos per particle), with quadratic
-- drag (sqrt) and a per-step energy measure. Parallel float arrays.
-- Lua's numbers are doubles where the original's floats are single
-- precision, so the checksum differs.

local sin, cos, sqrt = math.sin, math.cos, math.sqrt
local function toint(x) if x >= 0 then return math.floor(x) end return math.ceil(x) end

local N = 1500
local STEPS = 2200
local DT = 0.02

local px, py, vx, vy, phase, stiff = {}, {}, {}, {}, {}, {}
for i = 1, N do vx[i] = 0.0; vy[i] = 0.0 end
for i = 0, N - 1 do
    px[i + 1] = (i % 40) * 2.5
    py[i + 1] = idiv(i, 40) * 2.5
    phase[i + 1] = i * 0.37
    stiff[i + 1] = 4.0 + (i % 7) * 0.5
end

local energy = 0.0
local t = 0.0
for s = 0, STEPS - 1 do
    local e = 0.0
    for i = 1, N do
        local ph = phase[i]
        local ax = 50.0 + 30.0 * cos(t * 0.8 + ph)
        local ay = 50.0 + 30.0 * sin(t * 1.1 + ph * 0.5)
        local dx, dy = ax - px[i], ay - py[i]
        local dist = sqrt(dx * dx + dy * dy)
        local k = stiff[i]
        local fx, fy = dx * k, dy * k
        local ux, uy = vx[i], vy[i]
        local speed = sqrt(ux * ux + uy * uy)
        local drag = 0.5 + 0.02 * speed
        ux = ux + (fx - ux * drag) * DT
        uy = uy + (fy - uy * drag) * DT - 0.1 * DT
        vx[i] = ux
        vy[i] = uy
        px[i] = px[i] + ux * DT
        py[i] = py[i] + uy * DT
        e = e + 0.5 * (ux * ux + uy * uy) + 0.5 * k * dist * dist
    end
    energy = energy + e / N
    t = t + DT
end

local sx, sy, sw = 0.0, 0.0, 0.0
for i = 0, N - 1 do
    sx = sx + px[i + 1]
    sy = sy + py[i + 1]
    sw = sw + px[i + 1] * (i % 11 - 5) + py[i + 1] * (i % 7 - 3)
end
local h = 0
for _, v in ipairs({toint(sx / N * 100), toint(sy / N * 100), toint(sw / N * 100), toint(energy / STEPS * 10)}) do
    h = (h * 31 + band(v, 0xffffff)) % 16777213
end
print("particles: " .. h)
