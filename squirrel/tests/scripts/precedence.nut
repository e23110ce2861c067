// Binary operators' precedence beyond the C-like table: `in` and
// `instanceof` bind as the relational operators do, tighter than the
// equality, bitwise and logical operators and looser than shifts and
// arithmetic. Each case prints its source and value.
class A {}
class B extends A {}
::pa <- A
::pb <- B()
foreach (src in [
    "0 && 3 in [1]",                   // expect: 0 && 3 in [1] => 0
    "1 || 3 in [1]",                   // expect: 1 || 3 in [1] => 1
    "0 in [1] && 2 in [1]",            // expect: 0 in [1] && 2 in [1] => false
    "0 in [1] || 2 in [1]",            // expect: 0 in [1] || 2 in [1] => true
    "\"x\" in {x = 1} == true",        // expect: "x" in {x = 1} == true => true
    "1 + 1 in [0, 1, 2]",              // expect: 1 + 1 in [0, 1, 2] => true
    "1 << 1 in [0, 1, 2]",             // expect: 1 << 1 in [0, 1, 2] => true
    "0 in [1] ? \"y\" : \"n\"",        // expect: 0 in [1] ? "y" : "n" => y
    "!(0 in [])",                      // expect: !(0 in []) => true
    "0 && ::pb instanceof ::pa",       // expect: 0 && ::pb instanceof ::pa => 0
    "null || ::pb instanceof ::pa",    // expect: null || ::pb instanceof ::pa => true
    "::pb instanceof ::pa == false",   // expect: ::pb instanceof ::pa == false => false
]) {
    local v
    try { v = compilestring("return " + src)() } catch (e) { v = "error: " + e }
    print(src + " => " + v + "\n")
}

// The right operand of `&&` is not evaluated when the left one is false.
if ("nope" in getroottable() && "Line" in nope) print("unreachable\n")
else print("short-circuit\n")          // expect: short-circuit
