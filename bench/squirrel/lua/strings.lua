-- Strings: building with .. and format, parsing with find/sub/tonumber,
-- split/strip, case conversion, prefix and suffix tests, character codes
-- via byte, and string comparison. Positions are 0-based as in the
-- original; find and sub take them + 1.

local find, sub, byte, format = string.find, string.sub, string.byte, string.format

local function split(s, sep)
    local parts, pos = {}, 1
    while true do
        local at = find(s, sep, pos, true)
        if at == nil then break end
        parts[#parts + 1] = sub(s, pos, at - 1)
        pos = at + 1
    end
    parts[#parts + 1] = sub(s, pos)
    return parts
end
local function strip(s) return (string.match(s, "^%s*(.-)%s*$")) end
local function startswith(s, p) return sub(s, 1, #p) == p end
local function endswith(s, p) return #s >= #p and sub(s, -#p) == p end

local names = {"knight", "archer", "mage", "rogue", "cleric", "golem", "wisp"}
local ROUNDS = 5600
local LINES = 60

local h = 0
for r = 0, ROUNDS - 1 do
    local text = ""
    for i = 0, LINES - 1 do
        local id = r * LINES + i
        local nm = names[id % #names + 1]
        text = text .. format("%s#%04d: hp=%d, mp=%d, pos=(%d,%d)  \n",
                              nm, id, 50 + id % 71, id % 23, id % 640, (id * 7) % 480)
    end

    local pos, hp_sum, mp_sum, xy_sum, nlines = 0, 0, 0, 0, 0
    while true do
        local eol = find(text, "\n", pos + 1, true)
        if eol == nil then break end
        eol = eol - 1
        local line = sub(text, pos + 1, eol)
        pos = eol + 1
        nlines = nlines + 1
        local a = find(line, "hp=", 1, true) - 1 + 3
        local b = find(line, ",", a + 1, true) - 1
        hp_sum = hp_sum + tonumber(sub(line, a + 1, b))
        a = find(line, "mp=", b + 1, true) - 1 + 3
        b = find(line, ",", a + 1, true) - 1
        mp_sum = mp_sum + tonumber(sub(line, a + 1, b))
        a = find(line, "(", b + 1, true) - 1 + 1
        local c = find(line, ")", a + 1, true) - 1
        local coords = split(sub(line, a + 1, c), ",")
        xy_sum = xy_sum + tonumber(coords[1]) + tonumber(coords[2])
    end

    local caps, tags, chars = 0, 0, 0
    for _, ln in ipairs(split(text, "\n")) do
        local s = strip(ln)
        if #s ~= 0 then
            local name = sub(s, 1, find(s, "#", 1, true) - 1)
            local up = string.upper(name)
            if string.lower(up) == name then caps = caps + byte(up, 1) - 65 end
            if startswith(s, "mage") or endswith(s, "0)") then tags = tags + 1 end
            local idpart = sub(s, #name + 2, #name + 5)
            for k = 0, #idpart - 1 do chars = chars + byte(idpart, k + 1) * (k + 1) end
        end
    end

    local best = ""
    for i = 0, LINES - 1 do
        local key = names[(i * 3 + r) % #names + 1] .. "_" .. ((i * 37 + r) % 100)
        if key > best then best = key end
    end

    for _, v in ipairs({#text, nlines, hp_sum, mp_sum, xy_sum, caps, tags, chars, #best, byte(best, 1), byte(best, #best)}) do
        h = (h * 31 + v) % 16777213
    end
end
print("strings: " .. h)
