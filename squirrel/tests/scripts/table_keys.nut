// Table keys of every kind behave alike however a table is filled: integer
// keys that grow, shrink and go sparse, negative ones, floats and bools equal
// to integers (distinct keys), null values, deletion while iterating, weak
// values and clones. Iteration order is not part of the language, so the
// checks sort what they read.
function describe(t) {
    local items = []
    foreach (k, v in t) items.append(typeof k + ":" + k + "=" + v)
    items.sort()
    local s = t.len() + " |"
    foreach (i in items) s += " " + i
    return s
}
function sum(t) {
    local n = 0
    foreach (k, v in t) n += v
    return n
}

local up = {}, down = {}
for (local i = 0; i < 1000; i++) up[i] <- i
for (local i = 999; i >= 0; i--) down[i] <- i
print(up.len() + " " + sum(up) + " " + up[999] + " " + (1000 in up) + "\n")        // expect: 1000 499500 999 false
print(down.len() + " " + sum(down) + " " + down[0] + " " + (-1 in down) + "\n")    // expect: 1000 499500 0 false

// shrink to the odd keys, then fill again
for (local i = 0; i < 1000; i += 2) delete up[i]
print(up.len() + " " + sum(up) + " " + (0 in up) + " " + (1 in up) + "\n")        // expect: 500 250000 false true
for (local i = 0; i < 1000; i += 2) up[i] <- 0
print(up.len() + " " + sum(up) + "\n")                                             // expect: 1000 250000
for (local i = 0; i < 1000; i++) delete up[i]
print(up.len() + " " + describe(up) + "\n")                                        // expect: 0 0 |
up[5] <- 5
print(describe(up) + "\n")                                                         // expect: 1 | integer:5=5

local cases = [
    // sparse, far apart, at the ends of the integer range
    [[0, 10, 100, 100000, 2147483647, -2147483647 - 1], "6 | integer:-2147483648=5 integer:0=0 integer:100000=3 integer:100=2 integer:10=1 integer:2147483647=4"],
    // negative next to non-negative
    [[-2, -1, 0, 1], "4 | integer:-1=1 integer:-2=0 integer:0=2 integer:1=3"],
    // floats and bools equal to integers are other keys
    [[0, 0.0, 1, 1.0, true, false, 1.5], "7 | bool:false=5 bool:true=4 float:0=1 float:1.5=6 float:1=3 integer:0=0 integer:1=2"],
    // strings that read as integers are other keys too
    [[3, "3", 2, "x"], "4 | integer:2=2 integer:3=0 string:3=1 string:x=3"],
]
foreach (c in cases) {
    local t = {}
    foreach (i, k in c[0]) t[k] <- i
    local back = true
    foreach (i, k in c[0]) back = back && t[k] == i && (k in t)
    print((describe(t) == c[1]) + " " + back + "\n")
}
// expect: true true
// expect: true true
// expect: true true
// expect: true true

// null is a value like any other: the key stays until deleted
local n = {}
n[0] <- null
n[1] <- null
print(n.len() + " " + (0 in n) + " " + (2 in n) + " " + describe(n) + "\n")      // expect: 2 true false 2 | integer:0=null integer:1=null
delete n[0]
print(n.len() + " " + (0 in n) + " " + n.rawin(1) + "\n")                           // expect: 1 false true
try { n[0] } catch (e) { print(e + "\n") }                                          // expect: the index '0' does not exist

// deleting every key while iterating visits each once
local d = {}
for (local i = 0; i < 100; i++) d[i] <- i
d.a <- 100
d.b <- 101
local seen = 0, total = 0
foreach (k, v in d) {
    delete d[k]
    seen++
    total += v
}
print(seen + " " + total + " " + d.len() + "\n")                                   // expect: 102 5151 0

// weak values in the integer part read as null once their target is gone
local w = {}, kept = [], gone = []
for (local i = 0; i < 8; i++) {
    local o = {}
    if (i % 2) kept.append(o)
    else gone.append(o)
    w[i] <- o.weakref()
}
gone = null
local nulls = 0
foreach (k, v in w) if (v == null) nulls++
print(w.len() + " " + nulls + " " + (w[1] == kept[0]) + " " + (w[0] == null) + "\n") // expect: 8 4 true true

// a clone is its own table, with the same keys
local orig = {x = 1}
for (local i = 0; i < 50; i++) orig[i] <- i
orig[-1] <- 7
local copy = clone orig
orig[0] <- 1000
delete orig[1]
orig.x = 2
print(copy.len() + " " + sum(copy) + " " + copy[0] + " " + copy.x + " " + orig.len() + "\n") // expect: 52 1233 0 1 51
local keys = copy.keys(), values = copy.values()
keys.sort(@(a, b) (typeof a <=> typeof b) || (a <=> b))
values.sort()
print(keys.len() + " " + keys[0] + " " + keys[51] + " " + values[51] + "\n")        // expect: 52 -1 x 49
