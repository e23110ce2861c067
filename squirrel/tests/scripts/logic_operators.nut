// && and || give the operand that decides them, ! and the comparisons a
// bool, whether the expression is a value, an `if` condition, a loop
// condition or assigned to a local. Each line: the source, then
//   its value | the branch `if` takes | iterations of `while (k < 3 && (src)) k++` | `r = src`
foreach (src in [
    "a && b",                   // expect: a && b => 2 | then | 3 | 2
    "a || b",                   // expect: a || b => 1 | then | 3 | 1
    "z && b",                   // expect: z && b => 0 | else | 0 | 0
    "z || b",                   // expect: z || b => 2 | then | 3 | 2
    "n || z",                   // expect: n || z => 0 | else | 0 | 0
    "n && a",                   // expect: n && a => null | else | 0 | null
    "a && b && c",              // expect: a && b && c => c | then | 3 | c
    "z || n || c",              // expect: z || n || c => c | then | 3 | c
    "a && z || c",              // expect: a && z || c => c | then | 3 | c
    "z && a || n",              // expect: z && a || n => null | else | 0 | null
    "(a || z) && c",            // expect: (a || z) && c => c | then | 3 | c
    "(z || n) && c",            // expect: (z || n) && c => null | else | 0 | null
    "a < b && c",               // expect: a < b && c => c | then | 3 | c
    "a > b && c",               // expect: a > b && c => false | else | 0 | false
    "a < b || c",               // expect: a < b || c => true | then | 3 | true
    "a > b || c",               // expect: a > b || c => c | then | 3 | c
    "a < b && b < 3",           // expect: a < b && b < 3 => true | then | 3 | true
    "a > b || b > 3",           // expect: a > b || b > 3 => false | else | 0 | false
    "a < b && b < c",           // expect: a < b && b < c => error: comparison between '2' and 'c'
    "!(a < b)",                 // expect: !(a < b) => false | else | 0 | false
    "!(a > b) && c",            // expect: !(a > b) && c => c | then | 3 | c
    "!a || b",                  // expect: !a || b => 2 | then | 3 | 2
    "!z && b",                  // expect: !z && b => 2 | then | 3 | 2
    "!!a",                      // expect: !!a => true | then | 3 | true
    "!(a && z)",                // expect: !(a && z) => true | then | 3 | true
    "!(z || n)",                // expect: !(z || n) => true | then | 3 | true
    "a == 1 && b != 2",         // expect: a == 1 && b != 2 => false | else | 0 | false
    "a == 1 || z",              // expect: a == 1 || z => true | then | 3 | true
    "t.x && t.y",               // expect: t.x && t.y => 4 | then | 3 | 4
    "t.x || t.y",               // expect: t.x || t.y => 3 | then | 3 | 3
    "t.none || t.y",            // expect: t.none || t.y => error: the index 'none' does not exist
    "f(a) && f(b)",             // expect: f(a) && f(b) => 2 | then | 3 | 2
    "f(z) || f(c)",             // expect: f(z) || f(c) => c | then | 3 | c
    "(a && 5)",                 // expect: (a && 5) => 5 | then | 3 | 5
    "(z || 0.0)",               // expect: (z || 0.0) => 0 | else | 0 | 0
    "(z && 5) + 1",             // expect: (z && 5) + 1 => 1 | then | 3 | 1
    "(a && 5) + 1",             // expect: (a && 5) + 1 => 6 | then | 3 | 6
    "a < 2 ? a && b : c",       // expect: a < 2 ? a && b : c => 2 | then | 3 | 2
    "(a && z) ? 1 : 2",         // expect: (a && z) ? 1 : 2 => 2 | then | 3 | 2
    "[a && z, z || c, a < b]",  // expect: [a && z, z || c, a < b] => 0,c,true | then | 3 | arr
    "a in t && b",              // expect: a in t && b => false | else | 0 | false
    "a && b in t",              // expect: a && b in t => false | else | 0 | false
    "null == n && a",           // expect: null == n && a => 1 | then | 3 | 1
    "a == null || b",           // expect: a == null || b => 2 | then | 3 | 2
    "true && a",                // expect: true && a => 1 | then | 3 | 1
    "false || c",               // expect: false || c => c | then | 3 | c
    "a && true",                // expect: a && true => true | then | 3 | true
    "z || false",               // expect: z || false => false | else | 0 | false
]) {
    local locals = "local a = 1, b = 2, c = \"c\", z = 0, n = null; local t = {x = 3, y = 4}; local f = @(v) v; "
    local run = @(body) compilestring(locals + body)()
    try {
        local v = run("return " + src)
        local branch = run("if (" + src + ") return \"then\"; else return \"else\"")
        local loops = run("local k = 0; while (k < 3 && (" + src + ")) k++; return k")
        local assigned = run("local r; r = " + src + "; return r")
        if (typeof v == "array") v = v.reduce(@(p, q) p + "," + q), assigned = "arr"
        print(src + " => " + v + " | " + branch + " | " + loops + " | " + assigned + "\n")
    } catch (e) print(src + " => error: " + e + "\n")
}
