-- Tight integer loops: Collatz walks (shifts, odd tests), gcd by remainder,
-- integer square roots by Newton iteration, and a shift/xor mixing loop.
-- All intermediate values stay below 2^31.

local LIMIT = 100000

local steps_total, longest, longest_at = 0, 0, 0
for n = 1, LIMIT - 1 do
    local x, steps = n, 0
    while x ~= 1 do
        if band(x, 1) ~= 0 then x = 3 * x + 1
        else x = shr(x, 1) end
        steps = steps + 1
    end
    steps_total = steps_total + steps
    if steps > longest then longest = steps; longest_at = n end
end

local gcd_sum = 0
for a = 1, 2999 do
    local b = a * 3 + 1
    while b < a * 3 + 700 do
        local p, q = b, a
        while q ~= 0 do
            local r = p % q
            p = q
            q = r
        end
        gcd_sum = gcd_sum + p
        b = b + 3
    end
end

local isqrt_sum = 0
for v = 1, 1200000 - 1 do
    local r, s = v, idiv(v + 1, 2)
    while s < r do
        r = s
        s = idiv(r + idiv(v, r), 2)
    end
    if r * r > v or (r + 1) * (r + 1) <= v then isqrt_sum = isqrt_sum - 1000000 end
    isqrt_sum = isqrt_sum + r
end

local h = 12345
for i = 0, 3500000 - 1 do
    h = band(bxor(bxor(shl(band(h, 0x7fffff), 5), shr(h, 3)), band(i, 0xfff) * 40503), 0xfffffff)
    if h % 3 == 0 then h = h + i
    elseif h % 5 == 1 then h = h - band(i, 0xff) end
end

local checksum = 0
for _, v in ipairs({steps_total, longest, longest_at, gcd_sum, isqrt_sum, h}) do
    checksum = (checksum * 31 + band(v, 0x3fffffff)) % 16777213
end
print("intloop: " .. checksum)
