// A function's body is any one statement, not only a block: function
// statements, local functions, function expressions, methods, constructors,
// table members and `::` definitions alike.
function min(x, y) return x < y ? x : y;
function nothing(x);
function sign(x) if (x < 0) return -1; else if (x > 0) return 1; else return 0;
function sum(a) { local s = 0; foreach (v in a) s += v; return s; }
function count(n) for (local i = 0; i < n; i++) print(i);
function fail(m) throw m;
local twice = function(a) return a * 2;
local function half(a) return a / 2;
print(min(3, 2) + " " + nothing(1) + " " + twice(4) + " " + half(8) + "\n")   // expect: 2 null 8 4
print(sign(-5) + " " + sign(0) + " " + sign(9) + " " + sum([1, 2, 3]) + "\n")   // expect: -1 0 1 6
count(3); print("\n")                                                             // expect: 012
try { fail("thrown") } catch (e) print(e + "\n")                                // expect: thrown

class Point {
    x = 0; y = 0
    constructor(a, b) { x = a; y = b }
    function len2() return x * x + y * y;
    static function origin() return Point(0, 0);
}
function Point::sum() return x + y;
local p = Point(3, 4)
print(p.len2() + " " + Point.origin().len2() + " " + p.sum() + "\n")            // expect: 25 0 7

class Counter {
    n = 0
    constructor(start) n = start;
    function next() return n++;
}
local c = Counter(5); c.next()
print(c.next() + " " + c.n + "\n")                                               // expect: 6 7

local t = {
    function area(w, h) return w * h
    greet = function(who) return "hi " + who
}
print(t.area(2, 3) + " " + t.greet("you") + "\n")                                // expect: 6 hi you

// a body ends where its statement does: the next line is the caller's again
function add(a, b) return a + b
print(add(1, 2) + "\n")                                                          // expect: 3

// a generator's body, and a function returned by one
function gen(n) for (local i = 0; i < n; i++) yield i;
local g = gen(3), got = ""
foreach (v in g) got += v
function adder(k) return function(x) return x + k;
print(got + " " + adder(10)(5) + "\n")                                           // expect: 012 15
