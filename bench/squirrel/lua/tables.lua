-- Tables with string keys: insert, lookup of present and missing keys
-- (indexing, membership, rawget), update, delete, size, iteration, plus
-- small property-bag tables created from literals and read through
-- constant keys. Lua tables keep no count, so the size is kept alongside.

local K = 5000
local ROUNDS = 520

local keys, misses = {}, {}
for i = 0, K - 1 do
    keys[i + 1] = "item_" .. i
    misses[i + 1] = "none_" .. (i * 7)
end

local h = 0
for r = 0, ROUNDS - 1 do
    local t, size = {}, 0
    for i = 1, K do
        t[keys[i]] = (i - 1) * 3 + r
        size = size + 1
    end
    local sum = 0
    for i = 0, K - 1 do sum = sum + t[keys[(i * 7 + r) % K + 1]] end
    local found = 0
    for i = 0, K - 1 do
        if t[misses[i + 1]] ~= nil then found = found + 100 end
        if t[keys[(i + r) % K + 1]] ~= nil then found = found + 1 end
    end
    for i = r % 3, K - 1, 3 do
        local k = keys[i + 1]
        t[k] = t[k] * 2 + 1
    end
    for i = r % 5, K - 1, 3 do
        t[keys[i + 1]] = nil
        size = size - 1
    end
    for i = 0, K - 1, 10 do
        t["re_" .. i .. "_" .. r] = i
        size = size + 1
    end
    local raw = 0
    for i = 0, K - 1, 2 do
        if rawget(t, keys[i + 1]) ~= nil then raw = raw + band(rawget(t, keys[i + 1]), 0xff) end
    end
    local itsum, count = 0, 0
    for k, v in pairs(t) do
        itsum = itsum + v
        count = count + 1
    end
    h = (h * 31 + sum % 65536) % 16777213
    h = (h * 31 + found) % 16777213
    h = (h * 31 + raw) % 16777213
    h = (h * 31 + itsum % 65536) % 16777213
    h = (h * 31 + count + size) % 16777213
end

local names = {"orc", "elf", "imp", "bat", "rat"}
local bag_sum = 0
for r = 0, 550000 - 1 do
    local e = { name = names[r % 5 + 1], hp = 10 + r % 17, atk = r % 5 + 1, def = r % 3, level = 1 }
    e.hp = e.hp - (e.atk - e.def)
    if e.hp > 15 then e.level = e.level + 1 end
    e.tag = e.name .. e.level
    bag_sum = (bag_sum + e.hp * e.level + #e.tag) % 16777213
end

h = (h * 31 + bag_sum) % 16777213
print("tables: " .. h)
