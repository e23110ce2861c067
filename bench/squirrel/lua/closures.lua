-- Closures and coroutine generators: closure factories capturing locals
-- (shared and private upvalues), composition, callbacks passed around,
-- tables of closures as objects, a function bound to an environment, and
-- generators driven by a for loop and resumed by hand.

local yield = coroutine.yield

function makeCounter(start, step)
    local n = start
    return {
        next = function() n = n + step; return n end,
        peek = function() return n end,
        reset = function() n = start end
    }
end

function compose(f, g) return function(x) return f(g(x)) end end
function adder(k) return function(x) return x + k end end
function scaler(k) return function(x) return band(x * k, 0xffff) end end

function applyN(f, n, x)
    for i = 0, n - 1 do x = f(x) end
    return x
end

function range(from, to, step)
    return coroutine.wrap(function()
        local i = from
        while i < to do yield(i); i = i + step end
    end)
end

function fibgen(limit)
    return coroutine.create(function()
        local a, b = 0, 1
        while a < limit do
            yield(a)
            local t = a + b
            a = b
            b = t
        end
    end)
end

function mapgen(gen, f)
    return coroutine.wrap(function()
        for v in gen do yield(f(v)) end
    end)
end

function bindenv(f, env) return function() return f(env) end end

local ROUNDS = 3750
local h = 0
for r = 0, ROUNDS - 1 do
    local counters = {}
    for i = 0, 19 do counters[#counters + 1] = makeCounter(i, i + r % 3 + 1) end
    local csum = 0
    for k = 0, 49 do
        for _, c in ipairs(counters) do csum = csum + c.next() end
    end
    counters[r % 20 + 1].reset()
    csum = csum + counters[r % 20 + 1].peek()

    local shared = r
    local inc = function() shared = shared + 3 end
    local dbl = function() shared = (shared * 2) % 10007 end
    for k = 0, 199 do
        inc()
        if k % 4 == 0 then dbl() end
    end

    local f = compose(scaler(3), compose(adder(r), scaler(5)))
    local g = compose(adder(1), f)
    local pipe = applyN(g, 300, r) + applyN(f, 300, 7)

    local totals = { hit = 0, heal = 0, miss = 0 }
    local handlers = {
        hit = function(v) totals.hit = totals.hit + v end,
        heal = function(v) totals.heal = totals.heal + v * 2 end,
        miss = function(v) totals.miss = totals.miss + 1 end
    }
    local kinds = {"hit", "heal", "miss", "hit"}
    for k = 0, 199 do handlers[kinds[k % 4 + 1]](k + r) end

    local getter = function(self) return self.value * 2 end
    local bsum = 0
    for k = 0, 49 do
        local env = { value = k + r }
        bsum = bsum + bindenv(getter, env)()
    end

    local gsum = 0
    for v in range(r % 7, 600, 3) do gsum = gsum + v end
    for v in mapgen(range(0, 300, 1), function(x) return x * x % 101 end) do gsum = gsum + v end
    local fg = fibgen(1000000)
    local fs, count = 0, 0
    while coroutine.status(fg) ~= "dead" do
        local _, v = coroutine.resume(fg)
        if v ~= nil then fs = fs + v % 1000; count = count + 1 end
    end

    for _, v in ipairs({csum % 16777213, shared, pipe, totals.hit, totals.heal, totals.miss, bsum, gsum, fs, count}) do
        h = (h * 31 + v) % 16777213
    end
end
print("closures: " .. h)
