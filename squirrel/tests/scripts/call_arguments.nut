// Commas between call arguments are optional, as between the items of array
// and table literals: a new argument starts where an expression ends.
function show(...) {
    local s = vargv.len() + ":"
    foreach (v in vargv) s += " " + v
    print(s + "\n")
}
show(1 2)                       // expect: 2: 1 2
show(1
     2)                         // expect: 2: 1 2
show("a" "b", "c")              // expect: 3: a b c
show(1 -2)                      // expect: 1: -1
show([1 2].len() "x")           // expect: 2: 2 x
show()                          // expect: 0:

class Pair {
    a = null; b = null
    constructor(x, y) { a = x; b = y }
    function both(p, q) return a + b + p + q;
}
local pair = Pair(1 2)
print(pair.both(3 4) + "\n")    // expect: 10

foreach (src in ["show(1,)", "show(1 2", "show(,1)"]) {
    try { compilestring(src); print(src + ": compiles\n") } catch (e) { print(src + ": " + e + "\n") }
}
// expect: show(1,): expression expected, found ')'
// expect: show(1 2: expression expected
// expect: show(,1): expression expected
