-- Arrays: push/pop, indexed reads and writes, iteration with and without
-- index, sort with the default order and with a comparator function,
-- slice, reverse, insert/remove, and map/filter/reduce callbacks.
-- Lua's tables are 1-based: index i of the original is [i + 1] here.

local seed = 987654321
function rnd()
    -- Park-Miller generator via Schrage's method: no product exceeds 2^31
    local hi, lo = idiv(seed, 127773), seed % 127773
    seed = 16807 * lo - 2836 * hi
    if seed <= 0 then seed = seed + 2147483647 end
    return seed
end

local function slice(a, from, to)
    local r = {}
    for i = from + 1, to do r[#r + 1] = a[i] end
    return r
end
local function map(a, f)
    local r = {}
    for i = 1, #a do r[i] = f(a[i]) end
    return r
end
local function filter(a, f)
    local r = {}
    for i = 1, #a do
        local v = a[i]
        if f(i - 1, v) then r[#r + 1] = v end
    end
    return r
end
local function reduce(a, f)
    local acc = a[1]
    for i = 2, #a do acc = f(acc, a[i]) end
    return acc
end
local function reverse(a)
    local i, j = 1, #a
    while i < j do
        a[i], a[j] = a[j], a[i]
        i = i + 1
        j = j - 1
    end
end

local N = 4000
local ROUNDS = 100
local h = 0

for r = 0, ROUNDS - 1 do
    local a = {}
    for i = 0, N - 1 do a[#a + 1] = rnd() % 100000 end

    local b = slice(a, 0, #a)
    table.sort(b)
    local ws, ordered = 0, 1
    for i = 0, #b - 1 do
        local v = b[i + 1]
        ws = (ws + v * (i % 13 + 1)) % 16777213
        if i > 0 and b[i] > v then ordered = 0 end
    end

    table.sort(a, function(x, y) return y < x end)
    local first, last = a[1], a[#a]

    local c = slice(b, 0, idiv(N, 2))
    table.sort(c, function(x, y)
        if x % 10 ~= y % 10 then return x % 10 < y % 10 end
        return x < y
    end)
    local cs = 0
    for _, v in ipairs(c) do cs = (cs * 3 + v) % 16777213 end

    local m = map(a, function(v) return idiv(v, 7) end)
    local f = filter(m, function(i, v) return band(v, 3) == 0 end)
    local red = reduce(f, function(p, v) return (p + v) % 16777213 end)

    reverse(b)
    for i = 0, 49 do
        table.insert(b, i * 3 + 1, i)
        table.remove(b, i * 5 + 2)
    end
    local popped = 0
    while #b > 0 do popped = (popped * 5 + table.remove(b)) % 16777213 end

    local grid = {}
    for y = 0, 63 do
        local row = {}
        for x = 1, 64 do row[x] = 0 end
        for x = 0, 63 do row[x + 1] = band(x * y + r, 255) end
        grid[y + 1] = row
    end
    local gs = 0
    for x = 0, 63 do
        for y = 0, 63 do gs = gs + grid[y + 1][x + 1] * (x + 1) end
    end

    for _, v in ipairs({ws, ordered, first, last, cs, red, #f, popped, gs % 16777213}) do
        h = (h * 31 + v) % 16777213
    end
end
print("arrays: " .. h)
