// A value computed for a local is written to it once its operands are read,
// whatever computed it: arithmetic, unary operators, calls, comparisons,
// conditions, an empty table.
local a = 3, b = 4
a = a + b;           print(a + "\n")                    // expect: 7
b = a - b * 2;       print(b + "\n")                    // expect: -1
a = -a;              print(a + "\n")                    // expect: -7
b = a < b;           print(b + "\n")                    // expect: true
a = !b;              print(a + "\n")                    // expect: false
a = b && 5;          print(a + "\n")                    // expect: 5
a = a > 9 || "x";    print(a + "\n")                    // expect: x
local f = @(v) v + "!"
a = f(a);            print(a + "\n")                    // expect: x!
a = f(f(a)) + f(b);  print(a + "\n")                    // expect: x!!!true!
a = {};              print(typeof a + " " + a.len() + "\n")   // expect: table 0
a = typeof a;        print(a + "\n")                    // expect: table
a = 2 - a.len();     print(a + "\n")                    // expect: -3
local t = {n = 1}
t.n = t.n + 1; a = t.n * 10 + (t.n = 5);  print(a + " " + t.n + "\n")   // expect: 25 5

// `return f(x)` ends the function: deep recursion in tail position needs no stack
function down(n) { if (n == 0) return "bottom"; return down(n - 1) }
print(down(200000) + "\n")                              // expect: bottom
// but not inside try, where the error must still be caught here
function guarded(n) { try { return n == 0 ? (function() { throw "deep" })() : guarded(n - 1) } catch (e) { return "caught " + e } }
print(guarded(3) + "\n")                                // expect: caught deep
