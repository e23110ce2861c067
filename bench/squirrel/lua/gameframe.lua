-- Mixed game frame: input events as tables dispatched to handler closures,
-- actors (class hierarchy as metatables) updated with float physics, a
-- spatial hash in a table keyed by integer cell ids, collision tests with
-- sqrt inside cells, a queue of hit events processed after the pass, removal
-- of dead actors, spawning from an integer generator, a render pass with
-- sin/cos sprite transforms, and a HUD line built with format every frame.
-- Lua's numbers are doubles where the original's floats are single
-- precision, so the checksum differs.

local sin, cos, sqrt, floor, ceil, format = math.sin, math.cos, math.sqrt, math.floor, math.ceil, string.format
local function toint(x) if x >= 0 then return floor(x) end return ceil(x) end

local seed = 1357911
function rnd(n)
    -- Park-Miller generator via Schrage's method: no product exceeds 2^31
    local hi, lo = idiv(seed, 127773), seed % 127773
    seed = 16807 * lo - 2836 * hi
    if seed <= 0 then seed = seed + 2147483647 end
    return seed % n
end

local W = 640.0
local H = 480.0
local CELL = 32
local DT = 0.016

local function class(base)
    local c = {}
    c.__index = c
    if base then setmetatable(c, { __index = base }) end
    return c
end

local Actor = class()
function Actor.init(self, aid, px, py)
    self.id = aid
    self.x = px; self.y = py
    self.vx = 0.0; self.vy = 0.0
    self.radius = 4.0
    self.hp = 1
    self.alive = true
    self.team = 0
end
function Actor:integrate(dt)
    self.x = self.x + self.vx * dt
    self.y = self.y + self.vy * dt
    if self.x < 0.0 then self.x = -self.x; self.vx = -self.vx
    elseif self.x > W then self.x = 2.0 * W - self.x; self.vx = -self.vx end
    if self.y < 0.0 then self.y = -self.y; self.vy = -self.vy
    elseif self.y > H then self.y = 2.0 * H - self.y; self.vy = -self.vy end
end
function Actor:update(game, dt) self:integrate(dt) end
function Actor:hit(game, other)
    self.hp = self.hp - 1
    if self.hp <= 0 then self.alive = false end
end

local Rock = class(Actor)
function Rock.new(aid, px, py)
    local self = setmetatable({}, Rock)
    Actor.init(self, aid, px, py)
    self.vx = (rnd(2001) - 1000) * 0.06
    self.vy = (rnd(2001) - 1000) * 0.06
    self.radius = 6.0 + rnd(10)
    self.hp = 3
    self.team = 2
    return self
end
function Rock:hit(game, other)
    Actor.hit(self, game, other)
    if not self.alive then
        game.score = game.score + 10
        if self.radius > 9.0 then game:queueSpawn(self.x, self.y) end
    end
end

local Bullet = class(Actor)
function Bullet.new(aid, px, py, dx, dy)
    local self = setmetatable({}, Bullet)
    Actor.init(self, aid, px, py)
    self.life = 60
    self.vx = dx * 400.0
    self.vy = dy * 400.0
    self.radius = 2.0
    self.team = 1
    return self
end
function Bullet:update(game, dt)
    self.life = self.life - 1
    if self.life <= 0 then self.alive = false; return end
    self:integrate(dt)
end

local Ship = class(Actor)
function Ship.new(aid, px, py)
    local self = setmetatable({}, Ship)
    Actor.init(self, aid, px, py)
    self.heading = 0.0
    self.thrust = false
    self.firing = false
    self.cooldown = 0
    self.radius = 8.0
    self.hp = 1000000
    self.team = 1
    return self
end
function Ship:update(game, dt)
    local cx, sy = cos(self.heading), sin(self.heading)
    if self.thrust then self.vx = self.vx + cx * 200.0 * dt; self.vy = self.vy + sy * 200.0 * dt end
    self.vx = self.vx * 0.99
    self.vy = self.vy * 0.99
    self:integrate(dt)
    if self.cooldown > 0 then self.cooldown = self.cooldown - 1
    elseif self.firing then
        game:add(Bullet.new(game:nextId(), self.x + cx * 10.0, self.y + sy * 10.0, cx, sy))
        self.cooldown = 4
    end
end

local Game = class()
function Game.new()
    local self = setmetatable({}, Game)
    self.score = 0
    self.frame = 0
    self.next_id = 0
    self.collisions = 0
    self.draw_sum = 0
    self.hud_sum = 0
    self.actors = {}
    self.spawns = {}
    self.hits = {}
    self.ship = self:add(Ship.new(self:nextId(), W / 2.0, H / 2.0))
    for i = 0, 119 do self:add(Rock.new(self:nextId(), rnd(640) + 0.0, rnd(480) + 0.0)) end
    local g = self
    self.handlers = {
        key = function(ev)
            if ev.code == "fire" then g.ship.firing = ev.down
            elseif ev.code == "thrust" then g.ship.thrust = ev.down end
        end,
        turn = function(ev) g.ship.heading = g.ship.heading + ev.amount * 0.05 end,
        pause = function(ev) g.score = g.score - 1 end
    }
    return self
end

function Game:nextId()
    local id = self.next_id
    self.next_id = id + 1
    return id
end
function Game:add(a)
    local actors = self.actors
    actors[#actors + 1] = a
    return a
end
function Game:queueSpawn(px, py)
    local spawns = self.spawns
    spawns[#spawns + 1] = { x = px, y = py }
end

function Game:pollInput()
    local events = {}
    local n = rnd(4)
    for i = 0, n - 1 do
        local k = rnd(10)
        if k < 4 then events[#events + 1] = { type = "key", code = band(k, 1) ~= 0 and "fire" or "thrust", down = k < 2 }
        elseif k < 9 then events[#events + 1] = { type = "turn", amount = rnd(7) - 3 }
        else events[#events + 1] = { type = "pause" } end
    end
    return events
end

local function byIds(p, q)
    if p.first.id ~= q.first.id then return p.first.id < q.first.id end
    return p.second.id < q.second.id
end

function Game:step()
    self.frame = self.frame + 1
    for _, ev in ipairs(self:pollInput()) do self.handlers[ev.type](ev) end

    for _, a in ipairs(self.actors) do
        if a.alive then a:update(self, DT) end
    end

    local grid = {}
    for _, a in ipairs(self.actors) do
        if a.alive then
            local key = toint(a.x / CELL) * 64 + toint(a.y / CELL)
            local cell = grid[key]
            if cell ~= nil then cell[#cell + 1] = a
            else grid[key] = { a } end
        end
    end
    local hits = self.hits
    for key, cell in pairs(grid) do
        local n = #cell
        for i = 1, n do
            local a = cell[i]
            for j = i + 1, n do
                local b = cell[j]
                if a.team ~= b.team then
                    local dx, dy = a.x - b.x, a.y - b.y
                    if sqrt(dx * dx + dy * dy) < a.radius + b.radius then
                        hits[#hits + 1] = { first = a, second = b }
                    end
                end
            end
        end
    end
    table.sort(hits, byIds)
    for _, h in ipairs(hits) do
        self.collisions = self.collisions + 1
        if h.first.alive and h.second.alive then
            h.first:hit(self, h.second)
            h.second:hit(self, h.first)
        end
    end
    for i = #hits, 1, -1 do hits[i] = nil end

    local live = {}
    local rocks = 0
    for _, a in ipairs(self.actors) do
        if a.alive then
            live[#live + 1] = a
            if getmetatable(a) == Rock then rocks = rocks + 1 end
        end
    end
    self.actors = live
    for _, s in ipairs(self.spawns) do
        for k = 0, 1 do
            local r = Rock.new(self:nextId(), s.x, s.y)
            r.radius = 4.0 + rnd(4)
            self:add(r)
        end
    end
    local spawns = self.spawns
    for i = #spawns, 1, -1 do spawns[i] = nil end
    while rocks < 100 do
        rocks = rocks + 1
        self:add(Rock.new(self:nextId(), rnd(640) + 0.0, 0.0))
    end
    rocks = rocks + 1

    self:render()
    local hud = format("SCORE %06d  ACTORS %3d  FRAME %d  HEADING %.2f", self.score, #self.actors, self.frame, self.ship.heading)
    self.hud_sum = (self.hud_sum * 3 + #hud + string.byte(hud, #hud)) % 16777213
end

function Game:render()
    local t = self.frame * DT
    local acc = 0.0
    for _, a in ipairs(self.actors) do
        local ang = t * 2.0 + a.id * 0.1
        local c, s = cos(ang), sin(ang)
        local sx = a.x + c * a.radius - s * a.radius
        local sy = a.y + s * a.radius + c * a.radius
        acc = acc + sx * 0.001 + sy * 0.002
    end
    self.draw_sum = (self.draw_sum + toint(acc * 16.0)) % 16777213
end

local FRAMES = 10500
local game = Game.new()
for f = 0, FRAMES - 1 do game:step() end

local h = 0
for _, v in ipairs({band(game.score, 0xffffff), game.collisions, #game.actors, game.next_id, game.draw_sum, game.hud_sum,
                    toint(game.ship.x * 100.0), toint(game.ship.y * 100.0)}) do
    h = (h * 31 + v) % 16777213
end
print("gameframe: " .. h)
