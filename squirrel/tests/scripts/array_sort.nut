// array.sort is a heap sort over 0-based indices whose node r has the
// children 2r and 2r+1: equal keys and comparators that are no consistent
// ordering (bools, as real code returns them) come out in its order.
function letters(a) { local s = ""; foreach (r in a) s += r[1]; return s }
function show(a) { local s = ""; foreach (i, x in a) s += (i ? " " : "") + x; return s }

local byKey = @(x, y) x[0] <=> y[0]
local greater = @(x, y) x[0] > y[0]
local less = @(x, y) x[0] < y[0]
local recs = [[2, "a"], [1, "b"], [2, "c"], [1, "d"], [2, "e"], [1, "f"], [3, "g"], [1, "h"]]
foreach (c in [
    [[[1, "a"], [0, "b"], [1, "c"], [0, "d"], [1, "e"]], byKey],   // expect: dbeca
    [recs, byKey],                                                   // expect: fdbhecag
    [recs, greater],                                                 // expect: bcdefgha
    [recs, less],                                                    // expect: bcdefgha
]) {
    local a = clone c[0]
    print(letters(a.sort(c[1])) + "\n")
}

foreach (cmp in [
    @(x, y) x > y,                                    // expect: 1 3 1 5 9 2 6 5 3 4
    @(x, y) x < y,                                    // expect: 1 3 1 5 9 2 6 5 3 4
    @(x, y) x <=> y,                                  // expect: 1 1 2 3 3 4 5 5 6 9
    @(x, y) (x - y) * 0.5,                            // expect: 1 1 2 3 3 4 5 5 6 9
]) print(show([4, 1, 3, 1, 5, 9, 2, 6, 5, 3].sort(cmp)) + "\n")
print(show([5, 3, 8, 1, 9, 2, 7].sort(@(x, y) x > y)) + "\n")  // expect: 3 8 1 9 2 7 5

// The comparator's calls, self-comparisons included.
local calls = 0
[3, 1, 2].sort(function(x, y) { calls++; return x <=> y })
print(calls + "\n")                                             // expect: 6

// A node that would swap with itself: the comparator says x < x.
foreach (a in [[1, 2, 3], [1, 2]]) {
    try { a.sort(@(x, y) -1) } catch (e) print(e + ": ")
    print(show(a) + "\n")
}
// expect: inconsistent compare function: 1 2 3
// expect: inconsistent compare function: 1 2

// A comparator that raises leaves the order as it was.
local b = [3, 1, 2]
try { b.sort(function(x, y) { throw "stop" }) } catch (e) print(e + ": " + show(b) + "\n")  // expect: stop: 3 1 2

// The default order of integers only, or strings only.
print(show([4, 1, 3, 1, 5, 9, 2, 6, 5, 3].sort()) + "\n")                 // expect: 1 1 2 3 3 4 5 5 6 9
print(show(["pear", "fig", "apple", "fig", "Zoo"].sort()) + "\n")        // expect: Zoo apple fig fig pear
