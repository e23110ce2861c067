-- Cooperative threads: many scripted actors, each a coroutine started with
-- its arguments, suspended every frame from nested calls and resumed with
-- the frame number; state machines built from tail calls; status polling
-- and restart of finished actors.

local yield, resume, status, create = coroutine.yield, coroutine.resume, coroutine.status, coroutine.create

function waitFrames(n)
    local got = 0
    for i = 0, n - 1 do got = got + yield(i) end
    return got
end

function patrol(id, laps)
    local x, dir, acc = 0, 1, id
    for lap = 0, laps - 1 do
        for s = 0, 11 do
            x = x + dir
            local frame = yield(x)
            acc = (acc * 3 + frame + x) % 65521
        end
        dir = -dir
        acc = (acc + waitFrames(3)) % 65521
    end
    return acc
end

function idle()
    local f = yield("idle")
    if f % 3 == 0 then return walk() end
    return idle()
end
function walk()
    local f = yield("walk")
    if f % 5 == 0 then return attack() end
    return walk()
end
function attack()
    local f = yield("attack")
    if f % 2 == 0 then return idle() end
    return walk()
end

local ACTORS = 60
local FRAMES = 68000

local actors, results, finished = {}, 0, 0
for i = 0, ACTORS - 1 do
    local t = create(patrol)
    resume(t, i, 4 + i % 9)
    actors[#actors + 1] = t
end
local fsm = {}
for i = 0, 19 do
    local t = create(idle)
    resume(t)
    fsm[#fsm + 1] = t
end

local seen, states = 0, { idle = 0, walk = 0, attack = 0 }
for f = 1, FRAMES do
    for i = 0, #actors - 1 do
        local t = actors[i + 1]
        local _, v = resume(t, f)
        if status(t) == "dead" then
            results = (results * 7 + v) % 16777213
            finished = finished + 1
            local nt = create(patrol)
            resume(nt, i + f, 3 + (i + f) % 7)
            actors[i + 1] = nt
        else
            seen = (seen + v * (i + 1)) % 16777213
        end
    end
    for i = 0, #fsm - 1 do
        local _, st = resume(fsm[i + 1], f + i)
        states[st] = states[st] + 1
    end
end

local h = 0
for _, v in ipairs({results, finished, band(seen, 0xffffff), states.idle, states.walk, states.attack}) do
    h = (h * 31 + v) % 16777213
end
print("coroutines: " .. h)
