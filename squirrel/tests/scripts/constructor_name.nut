// `constructor` is an ordinary identifier outside a class body: a local, a
// parameter, a slot, a `::` definition, a name looked up in `this`.
class C { x = 0; }
function C::constructor(v) { x = v; }
print(C(5).x + "\n")                                   // expect: 5

function locals() {
    local constructor = 4
    print(constructor + "\n")
    function takes(constructor) return constructor * 2;
    print(takes(3) + "\n")
}
locals()
// expect: 4
// expect: 6

class D {
    v = 0
    constructor(n = 1) { v = n; print("made " + n + "\n") }
    function remake() { constructor(7); return v }
}
print(D().remake() + "\n")
// expect: made 1
// expect: made 7
// expect: 7

local t = {}
t.constructor <- "slot"
t["constructor"] += "!"
print(t.constructor + " " + ("constructor" in D) + "\n")   // expect: slot! true

// in a table literal it names a method, as `function` does
local u = { constructor(a) { return a + 1 } }
print(u.constructor(1) + "\n")                         // expect: 2
