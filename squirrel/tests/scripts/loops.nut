// Loop conditions and increments run after the body, as often as the
// language says: the condition before every iteration, the increment after
// each (and after `continue`), nothing after `break`.
local log = ""
function note(s, v = true) { log += s; return v }

log = ""
for (local i = 0; note("c", i < 3); note("i"), i++) note("b")
print(log + "\n")                                    // expect: cbicbicbic

log = ""
for (local i = 0; i < 4 && note("c"); i++) { if (i == 1) continue; if (i == 2) break; note(i) }
print(log + "\n")                                    // expect: c0cc

log = ""
local k = 0
while (note("w", k < 2) || note("o", false)) k++
print(log + " " + k + "\n")                          // expect: wwwo 2

log = ""
k = 0
do { note("d"); k++ } while (k < 3 && note("t"))
print(log + "\n")                                    // expect: dtdtd

// several increments, postfix ones among them, and conditions over lines
local a = 0, b = 10, steps = 0
for (; a < b &&
       b > 5; a++, b--) steps++
print(a + " " + b + " " + steps + "\n")              // expect: 5 5 5

// brackets, strings and functions inside a condition
local seen = []
for (local i = 0; [1, 2, 3].filter(function(ix, v) { return v > i; }).len() > 0 && ")" != ";"; i++) seen.push(i)
print(seen.len() + "\n")                             // expect: 3

// no condition: only break leaves
local n = 0
for (;;) { if (++n == 4) break }
print(n + "\n")                                      // expect: 4

// a postfix increment gives its old value, once the increment has run
local x = 5
x = x++
local y = x++ + x++
print(x + " " + y + "\n")                            // expect: 7 11

// errors in a condition are reported as such
foreach (src in ["while (1 +) {}", "for (;; i++ j) {}", "while (a]) {}", "for (local i = 0; i < 3 i++) {}"]) {
    try { compilestring(src); print("compiles\n") } catch (e) print(e + "\n")
}
// expect: expression expected
// expect: expected ')'
// expect: expected ')'
// expect: expected ';'
