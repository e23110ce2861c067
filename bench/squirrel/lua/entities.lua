-- Method calls on objects: a small entity system with a base class, three
-- subclasses overriding update() and calling base methods, member reads and
-- writes through self, and a world that spawns, updates and removes
-- entities every tick. Positions are fixed-point integers (1/256 units).
-- Classes are metatables; a subclass's __index falls back to its base.

local seed = 20240607
function rnd(n)
    -- Park-Miller generator via Schrage's method: no product exceeds 2^31
    local hi, lo = idiv(seed, 127773), seed % 127773
    seed = 16807 * lo - 2836 * hi
    if seed <= 0 then seed = seed + 2147483647 end
    return seed % n
end

local SIZE = 65536

local function class(base)
    local c = {}
    c.__index = c
    if base then setmetatable(c, { __index = base }) end
    return c
end

local Entity = class()
function Entity.init(self, eid, px, py)
    self.id = eid
    self.x = px; self.y = py
    self.vx = 0; self.vy = 0
    self.hp = 100
    self.alive = true
end
function Entity:move()
    self.x = self.x + self.vx
    self.y = self.y + self.vy
    if self.x < 0 then self.x = -self.x; self.vx = -self.vx
    elseif self.x >= SIZE then self.x = 2 * SIZE - 1 - self.x; self.vx = -self.vx end
    if self.y < 0 then self.y = -self.y; self.vy = -self.vy
    elseif self.y >= SIZE then self.y = 2 * SIZE - 1 - self.y; self.vy = -self.vy end
end
function Entity:damage(n)
    self.hp = self.hp - n
    if self.hp <= 0 then self.alive = false end
end
function Entity:update(world) self:move() end
function Entity:score() return shr(self.x, 8) + shr(self.y, 8) * 3 + self.hp end

local Walker = class(Entity)
function Walker.new(eid, px, py)
    local self = setmetatable({}, Walker)
    Entity.init(self, eid, px, py)
    self.turn = 0
    self.vx = rnd(400) - 200
    self.vy = rnd(400) - 200
    self.turn = 20 + rnd(40)
    return self
end
function Walker:update(world)
    self.turn = self.turn - 1
    if self.turn == 0 then
        local t = self.vx; self.vx = -self.vy; self.vy = t
        self.turn = 20 + rnd(40)
    end
    Entity.update(self, world)
end

local Seeker = class(Entity)
function Seeker.new(eid, px, py, tgt)
    local self = setmetatable({}, Seeker)
    Entity.init(self, eid, px, py)
    self.target = tgt
    return self
end
function Seeker:update(world)
    if self.target == nil or not self.target.alive then self.target = world:pick() end
    if self.target ~= nil then
        local dx, dy = self.target.x - self.x, self.target.y - self.y
        self.vx = self:clampStep(self.vx + sar(dx, 6))
        self.vy = self:clampStep(self.vy + sar(dy, 6))
        if (dx < 0 and -dx or dx) + (dy < 0 and -dy or dy) < 2048 then
            self.target:damage(3)
            self:damage(1)
        end
    end
    Entity.update(self, world)
end
function Seeker:clampStep(v)
    if v > 300 then return 300 end
    if v < -300 then return -300 end
    return v
end

local Spawner = class(Entity)
function Spawner.new(eid, px, py)
    local self = setmetatable({}, Spawner)
    Entity.init(self, eid, px, py)
    self.timer = 0
    self.hp = 1000
    return self
end
function Spawner:update(world)
    self.timer = self.timer + 1
    if self.timer % 8 == 0 then world:spawnNear(self) end
    self.hp = self.hp - 1
    if self.hp <= 0 then self.alive = false end
end

local World = class()
function World.new()
    return setmetatable({ ents = {}, next_id = 0, removed = 0, tick = 0 }, World)
end
function World:add(e)
    self.ents[#self.ents + 1] = e
    return e
end
function World:newId()
    local id = self.next_id
    self.next_id = id + 1
    return id
end
function World:spawnNear(e)
    if #self.ents >= 600 then return end
    local px = band(e.x + rnd(8192) - 4096, SIZE - 1)
    local py = band(e.y + rnd(8192) - 4096, SIZE - 1)
    if rnd(4) == 0 then self:add(Seeker.new(self:newId(), px, py, self:pick()))
    else self:add(Walker.new(self:newId(), px, py)) end
end
function World:pick()
    local n = #self.ents
    if n == 0 then return nil end
    return self.ents[rnd(n) + 1]
end
function World:update()
    self.tick = self.tick + 1
    local ents = self.ents
    local n = #ents
    for i = 1, n do
        local e = ents[i]
        if e.alive then e:update(self) end
    end
    local j = 0
    n = #ents
    for i = 1, n do
        local e = ents[i]
        if e.alive then j = j + 1; ents[j] = e
        else self.removed = self.removed + 1 end
    end
    for i = n, j + 1, -1 do ents[i] = nil end
    if self.tick % 50 == 0 then
        self:add(Spawner.new(self:newId(), rnd(SIZE), rnd(SIZE)))
    end
end
function World:checksum()
    local h = 0
    for _, e in ipairs(self.ents) do
        h = (h * 31 + e:score() + e.id) % 16777213
    end
    return h
end

local world = World.new()
for i = 0, 3 do world:add(Spawner.new(world:newId(), rnd(SIZE), rnd(SIZE))) end
for i = 0, 99 do world:add(Walker.new(world:newId(), rnd(SIZE), rnd(SIZE))) end

local FRAMES = 5000
local acc = 0
for f = 0, FRAMES - 1 do
    world:update()
    if f % 100 == 99 then acc = (acc * 7 + world:checksum()) % 16777213 end
end

print("entities: " .. bxor(acc * 64 + world.removed % 64, #world.ents))
