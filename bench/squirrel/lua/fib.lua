-- Recursive calls: naive Fibonacci (global function lookups, one argument)
-- and the Takeuchi function (three arguments, nested calls as arguments).

function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end

function tak(x, y, z)
    if y >= x then return z end
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
end

local fsum = 0
for n = 10, 32 do
    fsum = fsum + fib(n) * (n % 5 + 1)
end
for n = 11, 30 do
    fsum = fsum - fib(n) * (n % 3)
end

local tsum = 0
for i = 0, 2 do
    tsum = tsum * 13 + tak(18 + i, 12, 6 - i)
end

local checksum = (fsum * 7 + tsum) % 1000000007
print("fib: " .. checksum)
